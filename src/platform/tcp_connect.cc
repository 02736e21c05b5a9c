#include "platform/tcp_connect.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/signals.h"

namespace platform {
namespace {

std::string& Failure() {
  static std::string why;
  return why;
}

void Fail(const std::string& why) {
  if (Failure().empty()) Failure() = why;
}

// errno in the sysop's words: lower case, as the rest of the line is.
std::string ErrorText(int err) {
  std::string s = std::strerror(err);
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}

// Connects one address without blocking past `deadline`; the socket or -1.
int ConnectOne(const addrinfo* a, std::chrono::steady_clock::time_point deadline) {
  int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
  if (fd < 0) {
    Fail(ErrorText(errno));
    return -1;
  }
  if (connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
    if (errno != EINPROGRESS) {
      Fail(ErrorText(errno));
      close(fd);
      return -1;
    }
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      // A BBS that hangs up or ends the door while it connects wants it gone now.
      if (left.count() <= 0 || TerminationRequested() || HangupSeen()) {
        Fail(left.count() <= 0 ? "timed out" : "the door was ended while connecting");
        close(fd);
        return -1;
      }
      struct pollfd p = {fd, POLLOUT, 0};
      int r = poll(&p, 1, static_cast<int>(left.count()));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) {
        Fail(r == 0 ? "timed out" : ErrorText(errno));
        close(fd);
        return -1;
      }
      break;
    }
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
      Fail(ErrorText(err != 0 ? err : errno));
      close(fd);
      return -1;
    }
  }
  // The line does its own non-blocking sends and receives; the descriptor itself is
  // left blocking, as an inherited socket would be.
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  // A door sends a keystroke's echo at a time; it must not wait for more to fill a
  // segment.
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

}  // namespace

bool ParseHostPort(const std::string& text, std::string& host, int& port) {
  size_t colon;
  if (!text.empty() && text[0] == '[') {
    size_t close_bracket = text.find(']');
    if (close_bracket == std::string::npos || close_bracket + 1 >= text.size() ||
        text[close_bracket + 1] != ':') {
      return false;
    }
    host = text.substr(1, close_bracket - 1);
    colon = close_bracket + 1;
  } else {
    colon = text.rfind(':');
    if (colon == std::string::npos) return false;
    host = text.substr(0, colon);
    if (host.find(':') != std::string::npos) return false;  // IPv6 needs its brackets
  }
  std::string digits = text.substr(colon + 1);
  if (host.empty() || digits.empty() || digits.size() > 5) return false;
  int v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < 1 || v > 65535) return false;
  port = v;
  return true;
}

int TcpConnect(const std::string& host, int port, int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  Failure().clear();
  if (int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found)) {
    Fail("the name " + host + " does not resolve (" + gai_strerror(rc) + ")");
    return -1;
  }
  int fd = -1;
  for (const addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
    fd = ConnectOne(a, deadline);
  }
  freeaddrinfo(found);
  if (fd >= 0) Failure().clear();
  if (Failure() == "timed out") {
    Failure() += " after " + (timeout_ms % 1000 == 0 ? std::to_string(timeout_ms / 1000) + " s"
                                                     : std::to_string(timeout_ms) + " ms");
  }
  return fd;
}

std::string TcpConnectFailure() { return Failure(); }

}  // namespace platform
