// Callers handed over the ways today's hosts do it, end to end: the built door reads a
// DOOR32.SYS and finds the caller on the socket it names (telnet), on its own standard
// input and output (a pty, as some hosts hand over their standard I/O), or connects
// itself to a port the host listens on (connect:HOST:PORT, plain bytes).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "e2e/door_test.h"
#include "support/tmux.h"

namespace {

using namespace e2e;

// DOOR32.SYS with comm type `comm` and handle `handle`.
std::string Door32Sys(int comm, int handle) {
  return std::to_string(comm) + "\r\n" + std::to_string(handle) +
         "\r\n115200\r\nSome Linux BBS 1.0\r\n7\r\nCarl Caller\r\nCarl\r\n30\r\n45\r\n1\r\n1\r\n";
}

// A TCP port on 127.0.0.1 that the host opens for the door to connect to.
struct Listener {
  Listener() {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 1) != 0) {
      std::abort();
    }
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~Listener() {
    if (fd >= 0) close(fd);
  }
  int fd = -1;
  int port = 0;
};

// The caller's end of a socket: what the door sent, and typing.
class Caller {
 public:
  Caller(int fd, PtyProcess* door) : fd_(fd), door_(door) {}
  ~Caller() {
    if (fd_ >= 0) close(fd_);
  }
  const std::string& Seen() {
    char buf[8192];
    ssize_t n;
    while ((n = recv(fd_, buf, sizeof buf, MSG_DONTWAIT)) > 0) raw_.append(buf, n);
    return raw_;
  }
  bool WaitFor(const std::string& text, size_t from = 0) {
    for (int i = 0; i < kTimeoutMs / 20; ++i) {
      if (WithoutAnsi(Seen().substr(std::min(from, Seen().size()))).find(text) !=
          std::string::npos) {
        return true;
      }
      door_->WaitFor([](const std::string&) { return false; }, 20);
    }
    ADD_FAILURE() << "the caller never saw '" << text << "'";
    return false;
  }
  // Types `keys` and waits for `text` to arrive after them.
  bool Step(const std::string& keys, const std::string& text) {
    size_t before = Seen().size();
    Type(keys);
    return WaitFor(text, before);
  }
  void Type(const std::string& keys) {
    size_t off = 0;
    while (off < keys.size()) {
      ssize_t n = send(fd_, keys.data() + off, keys.size() - off, MSG_NOSIGNAL);
      ASSERT_GT(n, 0);
      off += static_cast<size_t>(n);
    }
  }

 private:
  int fd_;
  PtyProcess* door_;
  std::string raw_;
};

class Door32Session : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::CopyExamples(dir_.path());
    WriteNode1(dir_, "DOOR32", "Remote BBS");
  }
  void WriteDoor32(const std::string& bytes) { dir_.Write("node1/door32.sys", bytes); }
  std::unique_ptr<PtyProcess> Start(const testsupport::EnvList& env, int line_fd = -1) {
    testsupport::EnvList all = env;
    all.push_back({"ZORVIK_SCREEN_DUMP", dir_.File("screen.txt")});
    return std::make_unique<PtyProcess>(std::vector<std::string>{ZORVIK_BIN, "door.cfg"},
                                        dir_.path(), all, 80, 25, line_fd);
  }
  TempDir dir_;
};

// As a host that passes the caller's telnet socket, negotiated already: comm type 2,
// the socket's number. The door starts no negotiation of its own, and answers the
// client's.
TEST_F(Door32Session, TelnetOnTheSocketItNames) {
  WriteDoor32(Door32Sys(2, 3));
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  auto door = Start({}, sv[0]);
  close(sv[0]);
  Caller caller(sv[1], door.get());
  ASSERT_TRUE(caller.WaitFor("Enter an Option: "));
  EXPECT_EQ(caller.Seen().find('\xff'), std::string::npos);
  EXPECT_TRUE(door->WaitForOutput("Carl Caller", kTimeoutMs)) << "the sysop's status line";
  caller.Type("\xff\xfd\x01\xff\xfd\x03q");
  EXPECT_EQ(door->Wait(kTimeoutMs), 0);
  EXPECT_TRUE(caller.WaitFor("Returning to Remote BBS"));
  EXPECT_NE(caller.Seen().find("\xff\xfb\x01\xff\xfb\x03"), std::string::npos);
}

// As a host whose door runs on its standard I/O: the handle is 1, the comm type still
// says telnet, but a pty carries no telnet and is not the sysop's screen.
TEST_F(Door32Session, StandardOutputAsTheHandleIsAPlainLine) {
  WriteDoor32(Door32Sys(2, 1));
  auto door = Start({});
  ASSERT_TRUE(door->WaitForOutput("Enter an Option: ", kTimeoutMs)) << door->Output();
  EXPECT_EQ(door->Output().find('\xff'), std::string::npos) << "no telnet on a pty";
  EXPECT_EQ(door->Output().find("[HOME] For Help"), std::string::npos)
      << "the sysop's status line never reaches the caller";
  door->Send("p");
  ASSERT_TRUE(door->WaitForOutput("In which area would you like to post your ad?", kTimeoutMs));
  door->Send("qq");
  EXPECT_EQ(door->Wait(kTimeoutMs), 0);
  EXPECT_NE(door->Output().find("Returning to Remote BBS"), std::string::npos);
}

// As a host that opens a port and waits for the door: a whole session over the
// connection, in plain bytes, with an ad posted and read back.
TEST_F(Door32Session, ConnectLineCarriesAWholeSession) {
  Listener host;
  WriteDoor32(Door32Sys(2, -1));
  const std::string sale_before = ReadWholeFile(dir_.File("For_Sale.DAT"));
  auto door = Start({{"ZORVIK_COM1", "connect:127.0.0.1:" + std::to_string(host.port)}});
  pollfd p = {host.fd, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, kTimeoutMs), 1) << door->Output();
  Caller caller(accept4(host.fd, nullptr, nullptr, SOCK_CLOEXEC), door.get());
  ASSERT_TRUE(caller.WaitFor("Enter an Option: "));
  EXPECT_EQ(caller.Seen().find('\xff'), std::string::npos) << "no telnet on a connect: line";
  ASSERT_TRUE(caller.Step("p", "In which area would you like to post your ad?"));
  ASSERT_TRUE(caller.Step("1", "Do you wish to remain anonymous? [Y or N]: "));
  ASSERT_TRUE(caller.Step("n", "HEADING: "));
  ASSERT_TRUE(caller.Step("Bicycle over TCP\r", "Line 1: "));
  for (int k = 1; k <= 4; ++k) {
    ASSERT_TRUE(caller.Step("line " + std::to_string(k) + "\r", "Line " + std::to_string(k + 1)));
  }
  ASSERT_TRUE(caller.Step("the last line\r", "save or abort this ad?"));
  ASSERT_TRUE(caller.Step("s", "In which area would you like to post your ad?"));
  std::string sale = ReadWholeFile(dir_.File("For_Sale.DAT"));
  ASSERT_EQ(sale.size(), sale_before.size() + 422);
  EXPECT_NE(sale.find("Bicycle over TCP"), std::string::npos);
  EXPECT_NE(sale.find("Carl Caller"), std::string::npos);
  ASSERT_TRUE(caller.Step("q", "Enter an Option: "));
  ASSERT_TRUE(caller.Step("r", "In which area would you like to view the ads?"));
  ASSERT_TRUE(caller.Step("1", "Enter number or Q to quit: "));
  ASSERT_TRUE(caller.Step(std::to_string(sale.size() / 422) + "\r", "Bicycle over TCP"));
  ASSERT_TRUE(caller.Step("q", "In which area would you like to view the ads?"));
  ASSERT_TRUE(caller.Step("q", "Enter an Option: "));
  if (testsupport::TmuxAvailable()) {
    // The caller's screen, rendered, is the sysop's.
    door->WaitFor([](const std::string&) { return false; }, 200);
    std::string dump = ReadWholeFile(dir_.File("screen.txt"));
    auto rendered = testsupport::RenderStream(caller.Seen());
    for (int y = 1; y <= 23; ++y) {
      SCOPED_TRACE("row " + std::to_string(y));
      EXPECT_EQ(rendered[y - 1], e2e::DumpRow(dump, y));
    }
  }
  caller.Type("q");
  EXPECT_EQ(door->Wait(kTimeoutMs), 0);
  EXPECT_TRUE(caller.WaitFor("Returning to Remote BBS"));
  EXPECT_FALSE(dir_.Exists("lock.rec"));
}

// Nobody listening: the same start-up error as any line that cannot be opened, at
// once, and back to the BBS with exit code 0.
TEST_F(Door32Session, ConnectLineThatIsRefused) {
  int port;
  {
    Listener gone;
    port = gone.port;
  }
  WriteDoor32(Door32Sys(2, -1));
  const std::string line = "connect:127.0.0.1:" + std::to_string(port);
  auto t0 = std::chrono::steady_clock::now();
  auto door = Start({{"ZORVIK_COM1", line}});
  EXPECT_EQ(door->Wait(kTimeoutMs), 0);
  EXPECT_NE(door->Output().find("Unable to open COM1 on '" + line + "'!"), std::string::npos)
      << door->Output();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  EXPECT_FALSE(dir_.Exists("lock.rec"));
}

// A port on 127.0.0.1 whose queue is full and that never accepts: connecting to it
// hangs.
class FullPort {
 public:
  FullPort() {
    host_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(host_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(host_, 0) != 0) {
      std::abort();
    }
    socklen_t len = sizeof a;
    getsockname(host_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    for (int i = 0; i < 8 && !full_; ++i) {
      int c = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
      pollfd p = {c, POLLOUT, 0};
      full_ = poll(&p, 1, 300) == 0;
      queued_.push_back(c);
    }
  }
  ~FullPort() {
    for (int c : queued_) close(c);
    close(host_);
  }
  bool full() const { return full_; }
  std::string Line() const { return "connect:127.0.0.1:" + std::to_string(port_); }

 private:
  int host_ = -1;
  int port_ = 0;
  bool full_ = false;
  std::vector<int> queued_;
};

// A host whose port takes no more connections: the door gives up after 5 seconds
// with the same start-up error.
TEST_F(Door32Session, ConnectLineThatTimesOut) {
  FullPort port;
  ASSERT_TRUE(port.full()) << "the queue never filled";
  WriteDoor32(Door32Sys(2, -1));
  auto t0 = std::chrono::steady_clock::now();
  auto door = Start({{"ZORVIK_COM1", port.Line()}});
  EXPECT_EQ(door->Wait(kTimeoutMs), 0);
  auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_NE(door->Output().find("Unable to open COM1 on '" + port.Line() + "'!"), std::string::npos)
      << door->Output();
  EXPECT_GE(took, std::chrono::milliseconds(4900));
  EXPECT_LT(took, std::chrono::seconds(10));
}

// A BBS that ends the door while it is still connecting does not wait the 5 seconds.
TEST_F(Door32Session, SigtermWhileConnectingEndsTheDoorAtOnce) {
  FullPort port;
  ASSERT_TRUE(port.full()) << "the queue never filled";
  WriteDoor32(Door32Sys(2, -1));
  auto door = Start({{"ZORVIK_COM1", port.Line()}});
  door->WaitFor([](const std::string&) { return false; }, 500);
  auto t0 = std::chrono::steady_clock::now();
  kill(door->pid(), SIGTERM);
  EXPECT_EQ(door->Wait(kTimeoutMs), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
  EXPECT_FALSE(dir_.Exists("lock.rec"));
}

}  // namespace
