// Commands run without a shell, fed on standard input and bounded in time: real
// scripts in a temporary directory.
#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/signals.h"
#include "support/door_harness.h"
#include "support/layer_test.h"
#include "support/pty_process.h"

namespace {

int64_t NowMs() {
  struct timespec ts {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// True while the process of this /proc/<pid>/stat exists and is not a zombie (an
// orphan may stay one when nothing reaps it).
bool Running(const std::string& stat) {
  std::string s = testsupport::ReadWholeFile(stat);
  size_t close_paren = s.rfind(')');
  return close_paren != std::string::npos && close_paren + 2 < s.size() &&
         s[close_paren + 2] != 'Z';
}

class RunCommandTest : public testsupport::PlatformTest {
 protected:
  // An executable script in the directory; returns its path.
  std::string Script(const std::string& name, const std::string& body) {
    std::string path = dir.File(name);
    dir.Write(name, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0755);
    return path;
  }
  testsupport::TempDir dir;
};

TEST_F(RunCommandTest, ArgumentsAndInputArriveAsGivenWithoutAShell) {
  std::string s = Script("deliver", "printf '%s|' \"$@\" > args\ncat > input\n");
  const std::string input = "Hi JANE ROE,\r\n\r\n  $HOME `x` \"q\"\r\n";
  platform::CommandResult r =
      platform::RunCommand({s, "JANE ROE", "JOHN O'DOE; rm -rf x", "A Reply $To *"}, input, 5000);
  EXPECT_TRUE(r.Succeeded());
  EXPECT_EQ(0, r.exit_code);
  EXPECT_EQ("JANE ROE|JOHN O'DOE; rm -rf x|A Reply $To *|", dir.Read("args"));
  EXPECT_EQ(input, dir.Read("input"));
}

TEST_F(RunCommandTest, OutcomesOfCommandsThatDoNotDeliver) {
  struct Case {
    const char* what;
    std::string body;  // "" for a program that does not exist
    bool started, timed_out;
    int exit_code, signal;
  } cases[] = {
      {"fails", "cat > /dev/null\nexit 3\n", true, false, 3, 0},
      {"killed", "kill -KILL $$\n", true, false, -1, SIGKILL},
      {"missing", "", false, false, -1, 0},
      // Ignores SIGTERM and leaves a child behind: both are ended.
      {"hangs", "trap '' TERM\nsleep 30 &\necho $! > child\nwait\nsleep 30\n", true, true, -1,
       SIGKILL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = c.body.empty() ? dir.File("no-such-program") : Script(c.what, c.body);
    const int64_t t0 = NowMs();
    platform::CommandResult r = platform::RunCommand({path, "to", "from", "subject"}, "x\r\n", 300);
    const int64_t took = NowMs() - t0;
    EXPECT_FALSE(r.Succeeded());
    EXPECT_EQ(c.started, r.started);
    EXPECT_EQ(c.timed_out, r.timed_out);
    EXPECT_EQ(c.exit_code, r.exit_code);
    EXPECT_EQ(c.signal, r.signal);
    // Bounded by the limit and the grace between SIGTERM and SIGKILL, not by the program.
    EXPECT_LT(took, 5000);
    if (c.timed_out) {
      const std::string stat =
          "/proc/" + dir.Read("child").substr(0, dir.Read("child").find('\n')) + "/stat";
      for (int i = 0; i < 100 && Running(stat); ++i) usleep(10000);
      EXPECT_FALSE(Running(stat)) << "the command's own child is still running";
    }
  }
}

TEST_F(RunCommandTest, AProgramThatReadsNothingDoesNotHoldTheDoor) {
  std::string s = Script("quick", "exit 0\n");
  platform::CommandResult r = platform::RunCommand({s}, std::string(1 << 20, 'x'), 5000);
  EXPECT_TRUE(r.Succeeded());
}

TEST_F(RunCommandTest, TheDoorsDescriptorsAreNotInherited) {
  int line = open(dir.File("line").c_str(), O_CREAT | O_RDWR, 0644);  // no close-on-exec
  ASSERT_GE(line, 3);
  std::string s = Script("fds", "ls /proc/$$/fd > fds\n");
  EXPECT_TRUE(platform::RunCommand({s}, "", 5000).Succeeded());
  std::string fds = dir.Read("fds");
  close(line);
  EXPECT_EQ(std::string::npos, fds.find(std::to_string(line) + "\n")) << fds;
  EXPECT_NE(std::string::npos, fds.find("0\n"));
}

TEST_F(RunCommandTest, AnEndRequestedWhileWaitingEndsTheCommand) {
  std::string s = Script("slow", "sleep 30\n");
  platform::RaiseTerminationForTest();
  const int64_t t0 = NowMs();
  platform::CommandResult r = platform::RunCommand({s}, "", 30000);
  EXPECT_TRUE(r.interrupted);
  EXPECT_FALSE(r.Succeeded());
  EXPECT_LT(NowMs() - t0, 5000);
}

}  // namespace
