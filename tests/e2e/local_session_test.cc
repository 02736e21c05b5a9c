// The built door in a local logon, driven through a pty as the sysop's terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "e2e/local_door.h"

namespace {

using namespace e2e;

TEST(LocalSession, LogonMenuAndQuit) {
  TempDir dir;
  testsupport::CopyExamples(dir.path());
  LocalDoor door(dir, LocalStart{});
  ASSERT_TRUE(door.LogOn("Jane Doe"));
  std::string d = door.Screen();
  EXPECT_EQ(DumpRow(d, 2), "Welcome, Jane Doe, to...");
  EXPECT_EQ(DumpAttr(d, 1, 2), 0x0B);
  EXPECT_EQ(DumpRow(d, 4), "                               ZORVIK!");
  EXPECT_EQ(DumpRow(d, 5), "                               ============");
  EXPECT_EQ(DumpRow(d, 6), "                               Version 2.11");
  EXPECT_EQ(DumpAttr(d, 29, 4), 0x71);  // blue on grey, 18 columns
  EXPECT_EQ(DumpAttr(d, 46, 4), 0x71);
  EXPECT_EQ(DumpAttr(d, 47, 4), 0x07);
  EXPECT_EQ(DumpAttr(d, 29, 6), 0x7A);
  EXPECT_NE(DumpRow(d, 8).find("Ads are automatically deleted after "), std::string::npos);
  EXPECT_EQ(DumpRow(d, 8).substr(DumpRow(d, 8).size() - 7), " months");
  EXPECT_EQ(DumpRow(d, 11), "                              [R] Read Ads");
  EXPECT_EQ(DumpAttr(d, 32, 11), 0x0C);
  EXPECT_EQ(DumpAttr(d, 35, 11), 0x0A);
  EXPECT_EQ(DumpRow(d, 14), "                              [F] Find Ads");
  EXPECT_EQ(DumpAttr(d, 32, 14), 0x0C);
  EXPECT_EQ(DumpAttr(d, 35, 14), 0x0A);
  EXPECT_EQ(DumpRow(d, 15), "                              [Q] Quit");
  EXPECT_FALSE(DumpHas(d, "Sysop Function"));
  EXPECT_NE(DumpRow(d, 24).find("Jane Doe"), std::string::npos);
  EXPECT_NE(DumpRow(d, 24).find("ZORVIK (Ver 2.11)"), std::string::npos);
  EXPECT_NE(DumpRow(d, 25).find("(LOCAL)"), std::string::npos);
  EXPECT_EQ(DumpAttr(d, 1, 25), 0x70);

  door.pty().Send("x7q");
  EXPECT_EQ(door.pty().Wait(kTimeoutMs), 0);
  d = door.Screen();
  EXPECT_EQ(DumpRow(d, 3), "Returning to Zorvik Example BBS");
  EXPECT_EQ(DumpAttr(d, 1, 3), 0x0D);
  EXPECT_EQ(DumpRow(d, 5), "Please wait for a moment...");
  EXPECT_EQ(DumpAttr(d, 1, 5), 0x0A);
  EXPECT_EQ(DumpRow(d, 24), "");  // status rows cleared at the end
  EXPECT_EQ(DumpRow(d, 25), "");
  // The sysop's terminal is given back: colours reset, cursor shown, autowrap on.
  const std::string& out = door.pty().Output();
  EXPECT_NE(out.rfind("\x1b[0m\x1b[?25h\x1b[?7h"), std::string::npos);
}

TEST(LocalSession, ANameTypedBeforeThePromptIsTaken) {
  TempDir dir;
  testsupport::CopyExamples(dir.path());
  LocalDoor door(dir, LocalStart{});
  // Typed before the door has taken the terminal.
  ASSERT_TRUE(door.Step("Early Bird\r", "Welcome, Early Bird, to..."));
  EXPECT_EQ(door.Quit(), 0);
}

TEST(LocalSession, SysopSeesTheSysopChoice) {
  TempDir dir;
  testsupport::CopyExamples(dir.path());
  LocalDoor door(dir, LocalStart{.args = {"door.cfg", "/l"}});
  ASSERT_TRUE(door.LogOn("SYSOP"));
  EXPECT_EQ(door.Row(17), "                              [S] Sysop Function");
  door.pty().Send("\x1b[20~");  // F9: ends at once
  EXPECT_EQ(door.pty().Wait(kTimeoutMs), 0);
  EXPECT_FALSE(DumpHas(door.Screen(), "Returning to"));
}

// The sysop's terminal goes away (the window or ssh closes, or only its SIGHUP
// comes), or the BBS wants its node back (SIGTERM): a local session ends at once
// through the exit steps, at the menu, at the name prompt and in chat alike.
TEST(LocalSession, TerminalHangUpOrTermEndsTheSessionAtOnce) {
  struct Case {
    const char* what;
    bool at_name_prompt;
    int signal;  // 0: the terminal closes
    bool in_chat = false;
  } cases[] = {
      {"terminal closes at the menu", false, 0},       {"SIGHUP at the menu", false, SIGHUP},
      {"terminal closes at the name prompt", true, 0}, {"SIGHUP at the name prompt", true, SIGHUP},
      {"SIGTERM at the name prompt", true, SIGTERM},   {"SIGHUP in chat", false, SIGHUP, true},
      {"terminal closes in chat", false, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    testsupport::CopyExamples(dir.path());
    std::string sale = ReadWholeFile(dir.File("For_Sale.DAT"));
    LocalDoor door(dir, LocalStart{});
    ASSERT_TRUE(door.WaitForNamePrompt());
    if (!c.at_name_prompt) {
      ASSERT_TRUE(door.Step("Jane Doe\r", "Enter an Option:"));
    }
    if (c.in_chat) {
      ASSERT_TRUE(door.Step("\x1b[21~", "Chat Mode"));  // F10
    }
    auto t0 = std::chrono::steady_clock::now();
    if (c.signal == 0) {
      door.pty().CloseTerminal();
    } else {
      kill(door.pty().pid(), c.signal);
    }
    EXPECT_EQ(door.pty().Wait(kTimeoutMs), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
    EXPECT_EQ(ReadWholeFile(dir.File("For_Sale.DAT")), sale);
    EXPECT_FALSE(dir.Exists("lock.rec"));
    if (!c.at_name_prompt) {
      EXPECT_EQ(door.Row(25), "") << "the exit steps ran";
    }
  }
}

// Runs the door with no terminal at all: stdin /dev/null, stdout and stderr pipes.
struct Headless {
  pid_t pid = -1;
  int out = -1, err = -1;
};

// With `stdin_bytes`, standard input is a pipe that carries them and then ends.
Headless StartHeadless(const std::string& cwd, std::vector<std::string> args,
                       const std::string& dump, const char* stdin_bytes = nullptr) {
  int out[2], err[2], in[2];
  if (pipe(out) != 0 || pipe(err) != 0 || pipe(in) != 0) std::abort();
  if (stdin_bytes != nullptr) {
    if (write(in[1], stdin_bytes, strlen(stdin_bytes)) < 0) std::abort();
  }
  close(in[1]);
  Headless h;
  h.pid = fork();
  if (h.pid == 0) {
    int null = open("/dev/null", O_RDONLY);
    dup2(stdin_bytes != nullptr ? in[0] : null, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    setenv("ZORVIK_SCREEN_DUMP", dump.c_str(), 1);
    std::vector<char*> argv{const_cast<char*>(ZORVIK_BIN)};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  close(in[0]);
  h.out = out[0];
  h.err = err[0];
  return h;
}

std::string ReadAll(int fd) {
  std::string s;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
  close(fd);
  return s;
}

int WaitExit(pid_t pid) {
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

TEST(HeadlessSession, StartUpErrorsGoToStandardErrorToo) {
  TempDir dir;
  Headless h = StartHeadless(dir.path(), {"missing.cfg"}, dir.File("screen.txt"));
  std::string out = ReadAll(h.out), err = ReadAll(h.err);
  EXPECT_EQ(WaitExit(h.pid), 0);
  EXPECT_EQ(out, "");  // nothing is drawn without a terminal
  EXPECT_EQ(err,
            "\xe2\x96\xa0 ERROR: Unable to open file 'missing.cfg'! - there is no such file\n");
  EXPECT_TRUE(DumpHas(ReadWholeFile(dir.File("screen.txt")),
                      "\xe2\x96\xa0 ERROR: Unable to open file 'missing.cfg'!"));
}

TEST(HeadlessSession, RunsFromADropFileAndEndsOnTerm) {
  TempDir dir;
  testsupport::CopyExamples(dir.path());
  // A local caller (COM0) as a Linux BBS writes it: LF line ends.
  WriteNode1(dir, "GAP", "Headless BBS", "DOOR.SYS",
             "COM0\n0\n8\n1\n0\nY\nY\nY\nY\nAda Lovelace\nLondon\n555\n555\npw\n30\n1\n"
             "01/01/94\n3600\n45\nGR\n");
  std::string dump = dir.File("screen.txt");
  // Standard input is a pipe, not a terminal: no keyboard, so neither its bytes nor
  // its end are read as keys.
  Headless h = StartHeadless(dir.path(), {"door.cfg"}, dump, "q\r\x1b[20~");
  ASSERT_TRUE(WaitForFile(
      dump, [](const std::string& d) { return DumpHas(d, "Enter an Option:"); }, kTimeoutMs))
      << ReadWholeFile(dump);
  std::string d = ReadWholeFile(dump);
  EXPECT_EQ(DumpRow(d, 2), "Welcome, Ada Lovelace, to...");
  EXPECT_NE(DumpRow(d, 25).find("Security Level: 30"), std::string::npos);
  EXPECT_NE(DumpRow(d, 25).find("Time Left : 45"), std::string::npos);
  usleep(300 * 1000);
  int st = 0;
  EXPECT_EQ(waitpid(h.pid, &st, WNOHANG), 0);  // still waiting at the menu
  kill(h.pid, SIGTERM);
  EXPECT_EQ(WaitExit(h.pid), 0);
  EXPECT_EQ(ReadAll(h.out), "");
  EXPECT_EQ(DumpRow(ReadWholeFile(dump), 25), "");  // the exit steps ran
}

}  // namespace
