// The ways real hosts start the door, stood in for: a DOOR32.SYS that says comm type 0
// or names no descriptor while the caller is on the door's own pty, a local session
// from an older drop file on a terminal that may be a caller's, a relay socket of plain
// bytes, a standard error that is the caller's pty, and a launcher that stops reading
// the pty the moment the door exits.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "e2e/door_test.h"

namespace {

using namespace e2e;

// DOOR32.SYS of Carl Caller, security level 50, 45 minutes, ANSI, node 1.
std::string Door32Sys(int comm, int handle) {
  return std::to_string(comm) + "\r\n" + std::to_string(handle) +
         "\r\n38400\r\nSome Linux BBS 1.0\r\n7\r\nCarl Caller\r\nCarl\r\n50\r\n45\r\n1\r\n1\r\n";
}

// What the caller's terminal sends for the sysop's keys.
constexpr char kAltD[] =
    "\x1b"
    "d";
constexpr char kF6[] = "\x1b[17~";
constexpr char kF7[] = "\x1b[18~";
constexpr char kF9[] = "\x1b[20~";
constexpr char kF10[] = "\x1b[21~";
constexpr char kHome[] = "\x1b[1~";

class HostStandIn : public ::testing::Test {
 protected:
  void SetUp() override { testsupport::CopyExamples(dir_.path()); }
  std::unique_ptr<PtyProcess> Start(const testsupport::EnvList& env = {},
                                    const std::vector<std::string>& args = {"door.cfg"},
                                    int line_fd = -1) {
    testsupport::EnvList all = env;
    all.push_back({"ZORVIK_SCREEN_DUMP", dir_.File("screen.txt")});
    std::vector<std::string> argv = {ZORVIK_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    return std::make_unique<PtyProcess>(argv, dir_.path(), all, 80, 25, line_fd);
  }
  std::string Dump() const { return ReadWholeFile(dir_.File("screen.txt")); }
  std::string FailureLog() const { return ReadWholeFile(dir_.File("zorvik-errors.log")); }
  // Presses each of the sysop's keys in turn, with a moment between them.
  static void PressSysopKeys(PtyProcess& door, const std::vector<const char*>& keys) {
    for (const char* k : keys) {
      door.Send(k);
      door.WaitFor([](const std::string&) { return false; }, 150);
    }
  }
  TempDir dir_;
};

// A caller on the host's pty with a DOOR32.SYS that claims a local session, or names
// a handle that is not there: the caller's session, headless, and none of the sysop's
// keys reach the sysop's powers.
TEST_F(HostStandIn, Door32OnStandardIoIsAlwaysTheCallersSession) {
  struct Case {
    const char* what;
    int comm, handle;
  } cases[] = {{"comm type 0, handle -1", 0, -1},
               {"comm type 2, handle -1", 2, -1},
               {"comm type 0, handle 1", 0, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteNode1(dir_, "DOOR32", "Remote BBS", "door32.sys", Door32Sys(c.comm, c.handle));
    auto door = Start();
    ASSERT_TRUE(door->WaitForOutput("Enter an Option: ", kTimeoutMs)) << door->Output();
    PressSysopKeys(*door, {kAltD, kF10, kF6, kF7, kF6, kHome, kF9});
    door->Send("r");
    ASSERT_TRUE(door->WaitForOutput("In which area would you like to view the ads?", kTimeoutMs))
        << "the call goes on: F9 from the caller ends nothing";
    ASSERT_TRUE(WaitForFile(
        dir_.File("screen.txt"),
        [](const std::string& d) { return DumpHas(d, "In which area would you like"); }, kTimeoutMs,
        door.get()));
    const std::string time_row = DumpRow(Dump(), 25);
    door->Send("qq");
    EXPECT_EQ(door->Wait(kTimeoutMs), 0);
    const std::string& seen = door->Output();
    EXPECT_NE(seen.find("Welcome, Carl Caller"), std::string::npos);
    EXPECT_EQ(seen.find("dropped to"), std::string::npos) << "no shell";
    EXPECT_EQ(seen.find("Chat Mode"), std::string::npos) << "no chat";
    EXPECT_EQ(seen.find("[HOME]"), std::string::npos) << "no status line";
    EXPECT_EQ(seen.find("LOCAL"), std::string::npos);
    EXPECT_EQ(seen.find("Returning to Remote BBS"), seen.rfind("Returning to Remote BBS"));
    EXPECT_NE(seen.find("Returning to Remote BBS"), std::string::npos);
    EXPECT_EQ(DumpRow(Dump(), 25), "") << "the exit steps ran";
    EXPECT_NE(time_row.find("Time Left : 45"), std::string::npos) << "no time keys: " << time_row;
  }
}

// A local session from DOOR.SYS (COM0:) keeps its local screen and status line, but
// the shell, chat and time keys wait for the sysop's word that the terminal is theirs.
TEST_F(HostStandIn, LocalSessionFromADropFileNeedsTheSettingForTheSysopKeys) {
  std::string doorsys = kDoorSys;
  doorsys.replace(0, 5, "COM0:");
  WriteNode1(dir_, "GAP", "Local BBS", "DOOR.SYS", doorsys);
  for (bool allowed : {false, true}) {
    SCOPED_TRACE(allowed ? "ZORVIK_SYSOP_KEYS=1" : "no setting");
    // The sysop's shell, as Alt-D runs it: it only leaves a mark and returns.
    dir_.Write("shell.sh", "#!/bin/sh\ntouch shell-ran\n");
    chmod(dir_.File("shell.sh").c_str(), 0755);
    testsupport::EnvList env = {{"COMSPEC", dir_.File("shell.sh")}};
    if (allowed) env.push_back({"ZORVIK_SYSOP_KEYS", "1"});
    auto door = Start(env);
    ASSERT_TRUE(door->WaitForOutput("Enter an Option: ", kTimeoutMs)) << door->Output();
    ASSERT_TRUE(WaitForFile(
        dir_.File("screen.txt"), [](const std::string& d) { return DumpHas(d, "(LOCAL)"); },
        kTimeoutMs));
    PressSysopKeys(*door, {kF6, kF6, kF7});
    EXPECT_TRUE(WaitForFile(
        dir_.File("screen.txt"),
        [&](const std::string& d) {
          return DumpRow(d, 25).find(allowed ? "Time Left : 40" : "Time Left : 45") !=
                 std::string::npos;
        },
        kTimeoutMs, door.get()))
        << DumpRow(Dump(), 25);
    PressSysopKeys(*door, {kHome});
    EXPECT_TRUE(WaitForFile(
        dir_.File("screen.txt"),
        [](const std::string& d) { return DumpRow(d, 25).find("Time Left") == std::string::npos; },
        kTimeoutMs, door.get()))
        << "Home shows the help line either way";
    PressSysopKeys(*door, {kHome, kF10});
    EXPECT_EQ(WaitForFile(
                  dir_.File("screen.txt"),
                  [](const std::string& d) { return DumpHas(d, "[ Chat Mode ]"); },
                  allowed ? kTimeoutMs : 500, door.get()),
              allowed);
    if (allowed) {
      door->Send("\x1b");
      ASSERT_TRUE(WaitForFile(
          dir_.File("screen.txt"),
          [](const std::string& d) { return DumpHas(d, "Enter an Option:"); }, kTimeoutMs,
          door.get()));
    }
    door->Send(kAltD);
    door->WaitFor([](const std::string&) { return false; }, 500);
    door->Send("q");
    EXPECT_EQ(door->Wait(kTimeoutMs), 0);
    EXPECT_EQ(dir_.Exists("shell-ran"), allowed) << "Alt-D";
    std::remove(dir_.File("shell-ran").c_str());
  }
}

// A relay socket of plain bytes that a DOOR32.SYS names with comm type 2: nothing but
// the door's own text reaches it; a telnet client on the same kind of socket is
// answered when it speaks.
TEST_F(HostStandIn, RelaySocketGetsNoTelnetYetATelnetClientIsAnswered) {
  WriteNode1(dir_, "DOOR32", "Relay BBS", "door32.sys", Door32Sys(2, 3));
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  auto door = Start({}, {"door.cfg"}, sv[0]);
  close(sv[0]);
  std::string seen;
  auto read_until = [&](const std::string& text) {
    for (int i = 0; i < kTimeoutMs / 20; ++i) {
      char buf[4096];
      ssize_t n;
      while ((n = recv(sv[1], buf, sizeof buf, MSG_DONTWAIT)) > 0) seen.append(buf, n);
      if (WithoutAnsi(seen).find(text) != std::string::npos) return true;
      door->WaitFor([](const std::string&) { return false; }, 20);
    }
    return false;
  };
  ASSERT_TRUE(read_until("Enter an Option: ")) << seen;
  EXPECT_EQ(seen.find('\xff'), std::string::npos) << "no negotiation on a relay";
  // Now the peer speaks telnet: it asks us to echo, and gets its answer.
  ASSERT_EQ(send(sv[1], "\xff\xfd\x01", 3, MSG_NOSIGNAL), 3);
  ASSERT_EQ(send(sv[1], "r", 1, MSG_NOSIGNAL), 1);
  ASSERT_TRUE(read_until("In which area would you like to view the ads?"));
  EXPECT_NE(seen.find("\xff\xfb\x01"), std::string::npos);
  ASSERT_EQ(send(sv[1], "qq", 2, MSG_NOSIGNAL), 2);
  EXPECT_EQ(door->Wait(kTimeoutMs), 0);
  EXPECT_TRUE(read_until("Returning to Relay BBS"));
  close(sv[1]);
}

// Hosts that run doors on a pty give them that pty as standard error too: the sysop's
// lines must not reach the caller there, and the failure log keeps them.
TEST_F(HostStandIn, SysopLinesNeverReachTheCallersPty) {
  struct Case {
    const char* what;
    testsupport::EnvList env;
    std::string door32;  // empty: none written
    const char* remove;  // a file taken from the door directory first
    const char* logged;
  } cases[] = {
      {"a start-up error", {{"ZORVIK_COM1", "stdio"}}, "", nullptr, "door32.sys not found!"},
      {"a run-time error stop", {}, Door32Sys(0, -1), "rules.dat", "Runtime error 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    testsupport::CopyExamples(dir.path());
    WriteNode1(dir, "DOOR32", "Pty BBS");
    if (!c.door32.empty()) dir.Write("node1/door32.sys", c.door32);
    if (c.remove != nullptr) std::remove(dir.File(c.remove).c_str());
    PtyProcess door({ZORVIK_BIN, "door.cfg"}, dir.path(), c.env);
    door.Wait(kTimeoutMs);
    EXPECT_EQ(door.Output().find(c.logged), std::string::npos) << door.Output();
    const std::string log = ReadWholeFile(dir.File("zorvik-errors.log"));
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    EXPECT_NE(log.find(" node 1: "), std::string::npos) << log;
  }
}

// A launcher that stops reading the pty as soon as the door has exited still gets the
// door's last screen.
TEST_F(HostStandIn, LastScreenReachesALauncherThatStopsReadingAtTheExit) {
  WriteNode1(dir_, "DOOR32", "Quick BBS", "door32.sys", Door32Sys(0, -1));
  int master = -1;
  struct winsize ws {};
  ws.ws_col = 80;
  ws.ws_row = 25;
  pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(dir_.path().c_str()) != 0) _exit(126);
    setenv("TERM", "xterm", 1);
    execl(ZORVIK_BIN, ZORVIK_BIN, "door.cfg", static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string seen;
  bool exited = false, quit_sent = false;
  for (int i = 0; i < kTimeoutMs / 10 && !exited; ++i) {
    pollfd p = {master, POLLIN, 0};
    if (poll(&p, 1, 10) > 0) {
      char buf[4096];
      ssize_t n = read(master, buf, sizeof buf);
      if (n > 0) seen.append(buf, static_cast<size_t>(n));
    }
    if (!quit_sent && seen.find("Enter an Option: ") != std::string::npos) {
      ASSERT_EQ(write(master, "q", 1), 1);
      quit_sent = true;
    }
    // As the host does: the moment the door has gone, nothing more is read.
    exited = waitpid(pid, nullptr, WNOHANG) == pid;
  }
  close(master);
  ASSERT_TRUE(exited);
  EXPECT_NE(seen.find("Please wait for a moment..."), std::string::npos) << seen;
}

}  // namespace
