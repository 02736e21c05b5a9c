// Callers with today's terminals: the stock telnet client in tmux (an xterm-family,
// UTF-8 terminal), and the same behind luit -encoding CP437 (an 8-bit CP437 terminal,
// as the ANSI-BBS programs are), connected over TCP to the built door, which gets the
// caller's socket from its BBS through DOOR32.SYS (or ZORVIK_COM1=telnet:3). The door
// finds out which kind of terminal it has; the caller's rows 1-23 must then be the
// sysop's, box lines and accented letters included.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/door_test.h"
#include "support/tmux.h"

namespace {

using namespace e2e;

// Typed by the caller in chat: letters that CP437 has above 127.
const std::string kGreeting = "Gr\u00fc\u00dfe zur\u00fcck";

bool Installed(const char* program) {
  return !testsupport::ShellOutput(std::string("command -v ") + program).empty();
}

enum class Terminal { kUtf8, kCp437 };
// How the BBS hands the socket over: named in DOOR32.SYS (comm type 2, handle 3), or
// by ZORVIK_COM1=telnet:3 next to a DOOR.SYS.
enum class Handover { kDoor32, kTelnetLine };

struct Setup {
  const char* name;
  Terminal terminal;
  Handover handover;
};
void PrintTo(const Setup& s, std::ostream* os) { *os << s.name; }

// One call: telnet in tmux connects to a port of ours; the door is started with the
// accepted socket as its descriptor 3.
class TelnetCall {
 public:
  explicit TelnetCall(const Setup& setup) {
    testsupport::CopyExamples(dir_.path());
    testsupport::EnvList env = {{"ZORVIK_SCREEN_DUMP", dir_.File("screen.txt")}};
    if (setup.handover == Handover::kDoor32) {
      WriteNode1(dir_, "DOOR32", "Telnet BBS", "door32.sys",
                 "2\r\n3\r\n115200\r\nSome Linux BBS 1.0\r\n7\r\nCarl Caller\r\nCarl\r\n30\r\n"
                 "45\r\n1\r\n1\r\n");
    } else {
      WriteNode1(dir_, "GAP", "Telnet BBS", "DOOR.SYS", kDoorSys);
      env.push_back({"ZORVIK_COM1", "telnet:3"});
    }
    dump_ = dir_.File("screen.txt");

    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ADD_FAILURE() << "no listening socket";
      return;
    }
    std::string command = "LANG=C.UTF-8 LC_ALL=C.UTF-8 ";
    if (setup.terminal == Terminal::kCp437) command += "luit -encoding CP437 ";
    command += "telnet 127.0.0.1 " + std::to_string(ntohs(addr.sin_port));
    command += "; sleep 60";  // the pane stays to be read after the door hangs up
    caller_ = std::make_unique<testsupport::Tmux>(command);
    struct pollfd p = {listener, POLLIN, 0};
    int socket_fd = -1;
    if (poll(&p, 1, kTimeoutMs) == 1) socket_fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    close(listener);
    if (socket_fd < 0) {
      ADD_FAILURE() << "telnet did not connect";
      return;
    }
    // A host that names the socket in DOOR32.SYS has spoken telnet with the caller
    // already (character mode, 8-bit both ways); the door starts no negotiation of its
    // own there.
    if (setup.handover == Handover::kDoor32) Negotiate(socket_fd);
    door_ = std::make_unique<PtyProcess>(std::vector<std::string>{ZORVIK_BIN, "door.cfg"},
                                         dir_.path(), env, 80, 25, socket_fd);
    close(socket_fd);
  }
  bool Started() const { return door_ != nullptr; }

  // The host's own negotiation, as before a door starts: our offers, and the client's
  // answers read off until it is quiet.
  static void Negotiate(int fd) {
    const char offer[] = "\xff\xfb\x01\xff\xfb\x03\xff\xfb\x00\xff\xfd\x00";
    if (send(fd, offer, sizeof offer - 1, MSG_NOSIGNAL) != sizeof offer - 1) {
      ADD_FAILURE() << "negotiation not sent";
    }
    char buf[256];
    struct pollfd p = {fd, POLLIN, 0};
    while (poll(&p, 1, 300) == 1 && recv(fd, buf, sizeof buf, 0) > 0) {
    }
  }

  // Waits until the sysop's screen and the caller's both show `text`.
  bool WaitBoth(const std::string& text) {
    bool door_has = testsupport::WaitForFile(
        dump_, [&](const std::string& d) { return DumpHas(d, text); }, kTimeoutMs, door_.get());
    if (!door_has) ADD_FAILURE() << "the sysop's screen lacks '" << text << "':\n" << Dump();
    bool caller_has = caller_->WaitFor(text, kTimeoutMs);
    if (!caller_has)
      ADD_FAILURE() << "the caller's screen lacks '" << text << "':\n" << CallerText();
    return door_has && caller_has;
  }
  // The caller types (tmux send-keys syntax) and both screens come to show `text`.
  bool Step(const std::string& keys, const std::string& text) {
    caller_->Keys(keys);
    return WaitBoth(text);
  }
  // Rows 1-23 at both ends, once the last bytes have settled.
  void ExpectBothEndsAlike() {
    std::vector<std::string> caller;
    std::string d;
    // The dump is written at each key wait, the pane a moment after the bytes came.
    for (int tries = 0; tries < 50; ++tries) {
      door_->WaitFor([](const std::string&) { return false; }, 100);
      d = Dump();
      caller = caller_->Capture();
      caller.resize(25);
      bool same = true;
      for (int y = 1; y <= 23; ++y) same = same && caller[y - 1] == DumpRow(d, y);
      if (same) return;
    }
    for (int y = 1; y <= 23; ++y) {
      SCOPED_TRACE("row " + std::to_string(y));
      EXPECT_EQ(caller[y - 1], DumpRow(d, y));
    }
  }
  std::string Dump() const { return ReadWholeFile(dump_); }
  std::string CallerText() {
    std::string text;
    for (const std::string& row : caller_->Capture()) text += row + "\n";
    return text;
  }
  std::string CallerRow(int y) {
    auto rows = caller_->Capture();
    rows.resize(25);
    return rows[y - 1];
  }
  PtyProcess& door() { return *door_; }
  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
  std::string dump_;
  std::unique_ptr<testsupport::Tmux> caller_;
  std::unique_ptr<PtyProcess> door_;
};

class TelnetClient : public ::testing::TestWithParam<Setup> {
 protected:
  void SetUp() override {
    if (!testsupport::TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    if (!Installed("telnet")) GTEST_SKIP() << "telnet is not installed";
    if (GetParam().terminal == Terminal::kCp437 && !Installed("luit"))
      GTEST_SKIP() << "luit is not installed";
  }
};

TEST_P(TelnetClient, MenuPostingAndChatLookTheSameAtBothEnds) {
  TelnetCall call(GetParam());
  ASSERT_TRUE(call.Started());
  ASSERT_TRUE(call.WaitBoth("Enter an Option:"));
  call.ExpectBothEndsAlike();

  ASSERT_TRUE(call.Step("p", "In which area would you like to post your ad?"));
  call.ExpectBothEndsAlike();
  ASSERT_TRUE(call.Step("1", "Do you wish to remain anonymous? [Y or N]:"));
  ASSERT_TRUE(call.Step("n", "HEADING:"));
  ASSERT_TRUE(call.Step("'Kitchen table' Enter", "Line 1:"));
  for (int k = 1; k <= 4; ++k) {
    ASSERT_TRUE(
        call.Step("'line " + std::to_string(k) + "' Enter", "Line " + std::to_string(k + 1) + ":"));
  }
  ASSERT_TRUE(
      call.Step("'the last line' Enter", "Do you wish to save or abort this ad? [S or A]:"));
  call.ExpectBothEndsAlike();
  ASSERT_TRUE(call.Step("s", "In which area would you like to post your ad?"));
  call.ExpectBothEndsAlike();
  EXPECT_NE(ReadWholeFile(call.dir().File("For_Sale.DAT")).find("Kitchen table"),
            std::string::npos);
  ASSERT_TRUE(call.Step("q", "Enter an Option:"));
  call.ExpectBothEndsAlike();

  call.door().Send("\x1b[21~");  // the sysop's F10
  ASSERT_TRUE(call.WaitBoth("[ Chat Mode ]"));
  const std::string divider = "\xe2\x95\x90\xe2\x95\x90\xe2\x95\x90";  // double lines
  EXPECT_EQ(DumpRow(call.Dump(), 11).rfind(divider, 0), 0u) << DumpRow(call.Dump(), 11);
  EXPECT_EQ(call.CallerRow(11).rfind(divider, 0), 0u) << call.CallerRow(11);
  call.door().Send("Hello from the sysop");
  ASSERT_TRUE(call.WaitBoth("Hello from the sysop"));
  // Accented letters typed at either terminal reach the door as their CP437 bytes and
  // go back to the caller in the terminal's own form.
  ASSERT_TRUE(call.Step("'" + kGreeting + "'", kGreeting));
  call.ExpectBothEndsAlike();
  EXPECT_EQ(DumpRow(call.Dump(), 1), "Hello from the sysop");
  EXPECT_EQ(DumpRow(call.Dump(), 12), kGreeting);
  // The caller's half fills and scrolls: its last four rows are written back as whole
  // rows of 80 columns, which wrap differently in xterm-family terminals.
  call.Step("Enter", kGreeting);
  for (int i = 1; i <= 9; ++i)
    call.Step("'caller line " + std::to_string(i) + "' Enter", "caller line " + std::to_string(i));
  ASSERT_TRUE(call.Step("'after the scroll \xe2\x95\x90'", "after the scroll"));
  call.ExpectBothEndsAlike();
  EXPECT_EQ(DumpRow(call.Dump(), 12), "caller line 6");
  EXPECT_EQ(DumpRow(call.Dump(), 16), "after the scroll \xe2\x95\x90");
  call.door().Send("\x1b");  // the sysop's Esc ends chat
  ASSERT_TRUE(testsupport::WaitForFile(
      call.dir().File("screen.txt"),
      [](const std::string& d) { return !DumpHas(d, "[ Chat Mode ]"); }, kTimeoutMs, &call.door()));
  ASSERT_TRUE(call.WaitBoth("Enter an Option:"));
  call.ExpectBothEndsAlike();

  ASSERT_TRUE(call.Step("q", "Returning to Telnet BBS"));
  EXPECT_EQ(call.door().Wait(kTimeoutMs), 0);
}

const Setup kSetups[] = {
    {"Utf8TelnetDoor32", Terminal::kUtf8, Handover::kDoor32},
    {"Cp437LuitDoor32", Terminal::kCp437, Handover::kDoor32},
    {"Utf8TelnetDoorSys", Terminal::kUtf8, Handover::kTelnetLine},
};
INSTANTIATE_TEST_SUITE_P(Terminals, TelnetClient, ::testing::ValuesIn(kSetups),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
