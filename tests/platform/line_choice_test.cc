// The line chosen for a COM port (the sysop's setting, a drop file's descriptor, a
// connection the door makes), the descriptor kinds it looks at, and TCP connect.
#include "platform/line_choice.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/descriptor_kind.h"
#include "platform/serial_line.h"
#include "platform/tcp_connect.h"
#include "support/fd_io.h"
#include "support/layer_test.h"

namespace {

using platform::DescriptorKind;
using platform::DescriptorKindOf;

// A TCP server on 127.0.0.1 at a port the kernel picks.
struct Listener {
  // `backlog` limits the connections that wait unaccepted; the timeout test passes 0 to fill that
  // queue quickly.
  explicit Listener(int backlog = 4) {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Aborts because GoogleTest's ASSERT macros cannot be used in a constructor. A failed `socket`
    // ends here too, since `bind` then gets -1.
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, backlog) != 0) {
      std::abort();
    }
    // Binding to port 0 lets the kernel choose, so the number is known only when it is read back,
    // in network byte order.
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~Listener() { close(fd); }
  // The next connection, within `ms`; -1 when none came.
  int Accept(int ms = 5000) {
    // Polling first keeps a connection that never comes from blocking the test for good. The
    // descriptor returned belongs to the caller.
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return -1;
    return accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
  }
  int fd;
  int port;
};

// A port nothing listens on: one the kernel just gave out and took back.
int ClosedPort() {
  // The port is copied out before the destructor closes the socket. Nothing reserves it
  // afterwards, so use it at once.
  Listener l;
  return l.port;
}

class LineChoiceTest : public testsupport::PlatformTest {
 protected:
  void SetUp() override {
    testsupport::PlatformTest::SetUp();
    // The environment setting wins over the other sources, so one inherited from the shell would
    // upset the tests.
    unsetenv("ZORVIK_COM1");
  }
  // Also runs when an ASSERT leaves a test early, so neither the setting nor the kept descriptors
  // reach the next test.
  void TearDown() override {
    testsupport::PlatformTest::TearDown();
    unsetenv("ZORVIK_COM1");
    for (int fd : fds_) close(fd);
  }
  // Hands the descriptor to `TearDown` for closing and returns it, so a call can be wrapped. Don't
  // close a kept one in the test as well: its number may belong to something else by then. A -1
  // does no harm, as `close` merely fails on it.
  int Keep(int fd) {
    fds_.push_back(fd);
    return fd;
  }
  std::vector<int> fds_;
};

TEST_F(LineChoiceTest, DescriptorKinds) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  Keep(sv[0]);
  Keep(sv[1]);
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  Keep(p[0]);
  Keep(p[1]);
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  Keep(master);
  Keep(slave);
  int file = Keep(open("/proc/self/status", O_RDONLY));
  Listener tcp;
  // Gives a number that was valid a moment ago and is free now. It has to come after the other
  // descriptors are made, since the kernel hands out the lowest free number and the next one
  // opened could take it.
  int closed = dup(sv[0]);
  close(closed);
  struct Case {
    const char* name;
    int fd;
    DescriptorKind kind;
  } cases[] = {
      {"unix socket", sv[0], DescriptorKind::kSocket},
      {"listening TCP socket", tcp.fd, DescriptorKind::kSocket},
      {"pty slave", slave, DescriptorKind::kTerminal},
      {"pty master", master, DescriptorKind::kTerminal},
      {"pipe, read end", p[0], DescriptorKind::kOther},
      {"pipe, write end", p[1], DescriptorKind::kOther},
      {"a file", file, DescriptorKind::kOther},
      {"closed", closed, DescriptorKind::kNotOpen},
      {"negative", -1, DescriptorKind::kNotOpen},
      {"far beyond the table", 1 << 20, DescriptorKind::kNotOpen},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DescriptorKindOf(c.fd), c.kind);
  }
}

// An IPv6 address needs its brackets, which are taken off the host; without them "::1:23" does not
// show where the port begins. Ports run from 1 to 65535, so 0 and 65536 are both refused.
TEST(TcpConnect, HostAndPort) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    int port;
  } cases[] = {
      {"127.0.0.1:2323", true, "127.0.0.1", 2323},
      {"localhost:1", true, "localhost", 1},
      {"bbs.example.org:65535", true, "bbs.example.org", 65535},
      {"[::1]:23", true, "::1", 23},
      {"127.0.0.1:0", false, "", 0},
      {"127.0.0.1:65536", false, "", 0},
      {"127.0.0.1:", false, "", 0},
      {":23", false, "", 0},
      {"127.0.0.1", false, "", 0},
      {"127.0.0.1:23x", false, "", 0},
      {"127.0.0.1:{srvPort}", false, "", 0},
      {"::1:23", false, "", 0},
      {"[::1]23", false, "", 0},
      {"[::1:23", false, "", 0},
      {"", false, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string host;
    int port = 0;
    EXPECT_EQ(platform::ParseHostPort(c.text, host, port), c.ok);
    // The host and port of a refused row are only fillers and are not compared.
    if (c.ok) {
      EXPECT_EQ(host, c.host);
      EXPECT_EQ(port, c.port);
    }
  }
}

TEST(TcpConnect, ConnectsRefusesAndTimesOut) {
  Listener server;
  // The kernel completes the connection into the listen queue before anyone accepts it, so one
  // thread can play both ends.
  int fd = platform::TcpConnect("127.0.0.1", server.port, 2000);
  ASSERT_GE(fd, 0);
  int peer = server.Accept();
  ASSERT_GE(peer, 0);
  testsupport::WriteAll(fd, "ping");
  char buf[8] = {};
  EXPECT_EQ(read(peer, buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "ping");
  EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "a shell the sysop opens must not get it";
  close(fd);
  close(peer);
  EXPECT_EQ(platform::TcpConnectFailure(), "");

  // Each failure says why, for the sysop's line.
  EXPECT_EQ(platform::TcpConnect("127.0.0.1", ClosedPort(), 2000), -1);
  EXPECT_EQ(platform::TcpConnectFailure(), "connection refused");
  // The .invalid domain is reserved and never resolves, so this does not depend on the network's
  // names.
  EXPECT_EQ(platform::TcpConnect("no-such-host.invalid", 23, 2000), -1);
  // `rfind` with position 0 matches only at the start, which leaves whatever follows the prefix
  // open.
  EXPECT_EQ(
      platform::TcpConnectFailure().rfind("the name no-such-host.invalid does not resolve", 0), 0u)
      << platform::TcpConnectFailure();

  // A server that never accepts, with a full queue: the connection hangs until the
  // time is up.
  Listener full(0);
  std::vector<int> queued;
  auto t0 = std::chrono::steady_clock::now();
  int late = -1;
  // How many connections a backlog of 0 still lets in is up to the kernel, so up to eight are
  // tried until one fails. `late` is how long that one took, and stays -1 if all of them got in.
  for (int i = 0; i < 8 && late < 0; ++i) {
    auto start = std::chrono::steady_clock::now();
    int c = platform::TcpConnect("127.0.0.1", full.port, 300);
    if (c >= 0) {
      queued.push_back(c);
      continue;
    }
    late = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - start)
                                .count());
  }
  // The reason is saved and the sockets are closed before the ASSERT, which would otherwise return
  // with them open.
  const std::string why = platform::TcpConnectFailure();
  for (int c : queued) close(c);
  ASSERT_GE(late, 0) << "the queue never filled";
  EXPECT_EQ(why, "timed out after 300 ms");
  // The lower limit leaves 50 ms of slack under the 300 asked for; the limit on the whole loop
  // shows that the wait did not run on to the system's own, much longer, connect timeout.
  EXPECT_GE(late, 250);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
}

TEST_F(LineChoiceTest, TheSysopsSettingWinsOverTheDropFile) {
  EXPECT_EQ(platform::LineNameText(1), "/dev/ttyS0");
  // Only names are compared here and no line is opened, so 7 need not be an open descriptor.
  platform::SetDropFileLine(1, "telnet:7");
  EXPECT_EQ(platform::LineNameText(1), "telnet:7");
  EXPECT_EQ(platform::LineNameText(2), "/dev/ttyS1") << "only the port it was named for";
  EXPECT_FALSE(platform::LineSetByEnvironment(1));
  setenv("ZORVIK_COM1", "stdio", 1);
  EXPECT_TRUE(platform::LineSetByEnvironment(1));
  EXPECT_EQ(platform::LineNameText(1), "stdio");
  // Both sources have to go before the default shows again: with the variable still set, the
  // answer would stay "stdio".
  unsetenv("ZORVIK_COM1");
  platform::ClearDropFileLines();
  EXPECT_EQ(platform::LineNameText(1), "/dev/ttyS0");
}

TEST_F(LineChoiceTest, ADropFileSocketIsOpenedAsTelnet) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  Keep(sv[0]);
  Keep(sv[1]);
  platform::SetDropFileLine(1, "telnet:" + std::to_string(sv[0]));
  ASSERT_TRUE(platform::LineOpen(1, platform::LineNameText(1)));
  EXPECT_EQ(platform::LineKindOf(1), platform::LineKind::kTelnet);
  // The door offers character mode at once.
  std::string offers = testsupport::Drain(sv[1]);
  // FF FB 01 is telnet's IAC WILL ECHO. Nothing but `LineOpen` has touched the line so far, so the
  // offer comes from opening it. Later bytes are left unchecked.
  EXPECT_EQ(offers.substr(0, 3), "\xff\xfb\x01");
}

// connect:HOST:PORT: the door connects when the line opens and speaks plain bytes;
// closing the line closes the connection.
TEST_F(LineChoiceTest, AConnectLineIsPlainBytesBothWays) {
  Listener server;
  setenv("ZORVIK_COM1", ("connect:127.0.0.1:" + std::to_string(server.port)).c_str(), 1);
  ASSERT_TRUE(platform::LineOpen(1, platform::LineNameText(1)));
  int peer = Keep(server.Accept());
  ASSERT_GE(peer, 0);
  EXPECT_EQ(platform::LineKindOf(1), platform::LineKind::kDescriptor);
  EXPECT_TRUE(platform::LineCarrier(1));
  // 0xFF is telnet's command byte, which a telnet line has to send twice, and a bare CR would get
  // a NUL or LF after it. Four bytes arriving as four shows that neither was done.
  const uint8_t out[] = {'h', 'i', 0xFF, '\r'};
  EXPECT_EQ(platform::LineWrite(1, out, 4), 4);
  char buf[16];
  pollfd p = {peer, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 2000), 1);
  // Asks for up to 16 bytes, so that added ones would show in the count.
  ASSERT_EQ(read(peer, buf, sizeof buf), 4);
  EXPECT_EQ(std::string(buf, 4), "hi\xff\r") << "no telnet doubling";
  // Starts with the same three bytes as a telnet WILL ECHO command. A telnet reader would take
  // them out and leave x, CR and LF; here all six must arrive.
  testsupport::WriteAll(peer, std::string("\xff\xfb\x01x\r\n", 6));
  uint8_t in[16];
  int got = 0;
  // The bytes may come in several pieces, so each read goes on behind the last one. A hundred
  // waits of 20 ms limit the loop to about two seconds.
  for (int i = 0; i < 100 && got < 6; ++i) {
    int n = platform::LineRead(1, in + got, 16 - got);
    if (n > 0)
      got += n;
    else
      platform::LineWaitReadable(1, 20);
  }
  EXPECT_EQ(std::string(reinterpret_cast<char*>(in), got), std::string("\xff\xfb\x01x\r\n", 6))
      << "the bytes arrive untouched";
  platform::LineClose(1);
  // A closed connection also polls as readable, and the read of 0 bytes is what tells the close
  // from data.
  ASSERT_EQ(poll(&p, 1, 2000), 1);
  EXPECT_EQ(read(peer, buf, sizeof buf), 0) << "the door's end is closed";
}

TEST_F(LineChoiceTest, AConnectLineThatCannotConnectDoesNotOpen) {
  // One name for each way to fail: a refused port, a missing port, no address at all, and a host
  // that does not resolve.
  for (std::string name :
       {"connect:127.0.0.1:" + std::to_string(ClosedPort()), std::string("connect:127.0.0.1"),
        std::string("connect:"), std::string("connect:no-such-host.invalid:23")}) {
    SCOPED_TRACE(name);
    setenv("ZORVIK_COM1", name.c_str(), 1);
    EXPECT_FALSE(platform::LineOpen(1, platform::LineNameText(1)));
    EXPECT_FALSE(platform::LineIsOpen(1));
  }
}

// A hung-up peer of a connected line is carrier loss, as for any descriptor.
TEST_F(LineChoiceTest, AConnectLineLosesCarrierWhenTheHostCloses) {
  Listener server;
  // The server listens on IPv4 only, so if "localhost" gives ::1 first, the connect has to go on
  // to 127.0.0.1.
  setenv("ZORVIK_COM1", ("connect:localhost:" + std::to_string(server.port)).c_str(), 1);
  ASSERT_TRUE(platform::LineOpen(1, platform::LineNameText(1)));
  // Not passed to `Keep`, because the test closes this descriptor itself.
  int peer = server.Accept();
  ASSERT_GE(peer, 0);
  close(peer);
  bool lost = false;
  // The close may take a moment to reach the door's end, so carrier is asked for repeatedly, for
  // about two seconds at most.
  for (int i = 0; i < 100 && !lost; ++i) {
    lost = !platform::LineCarrier(1);
    if (!lost) platform::LineWaitReadable(1, 20);
  }
  EXPECT_TRUE(lost);
}

}  // namespace
