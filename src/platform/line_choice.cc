/*
 * Keeps for COM ports 1 to 4 the line a drop file named and the socket connected here. ChooseLine
 * turns a connect: name into a descriptor line and leaves other names to ParseLineName. The socket
 * stays recorded until ReleaseChosenLine closes it, which a later successful connect for the same
 * port also does.
 */
#include "platform/line_choice.h"

#include <unistd.h>

#include "platform/system.h"
#include "platform/tcp_connect.h"

namespace platform {
namespace {

struct Choices {
  std::optional<std::string> drop_file[5];  // 1..4
  int connected[5] = {-1, -1, -1, -1, -1};  // sockets we connected, to close with the line
} g;

bool PortInRange(int port) { return port >= 1 && port <= 4; }

}  // namespace

std::optional<std::string> LineFromEnvironment(int port) {
  return GetEnv("ZORVIK_COM" + std::to_string(port));
}

bool LineSetByEnvironment(int port) { return LineFromEnvironment(port).has_value(); }

void SetDropFileLine(int port, const std::string& text) {
  if (PortInRange(port)) g.drop_file[port] = text;
}

std::optional<std::string> DropFileLine(int port) {
  if (!PortInRange(port)) return std::nullopt;
  return g.drop_file[port];
}

void ClearDropFileLines() {
  for (auto& d : g.drop_file) d.reset();
}

LineName ChooseLine(int port, const std::string& text) {
  constexpr std::string_view kConnect = "connect:";
  if (text.rfind(kConnect, 0) != 0) return ParseLineName(text);
  LineName named;
  std::string host;
  int tcp_port = 0;
  if (!PortInRange(port) || !ParseHostPort(text.substr(kConnect.size()), host, tcp_port)) {
    return named;
  }
  int fd = TcpConnect(host, tcp_port, kConnectTimeoutMs);
  if (fd < 0) return named;
  // The port's earlier socket is closed only once the new one is connected, so a failed connect
  // leaves it open.
  ReleaseChosenLine(port);
  g.connected[port] = fd;
  named.kind = LineKind::kDescriptor;
  named.fd = fd;
  return named;
}

void ReleaseChosenLine(int port) {
  if (!PortInRange(port) || g.connected[port] < 0) return;
  ::close(g.connected[port]);
  // A second release then does nothing, rather than closing a descriptor number that has since
  // been reused.
  g.connected[port] = -1;
}

}  // namespace platform
