// The sysop's view as a real terminal emulator (tmux) renders it, compared with the
// door's own screen; and what stays on the terminal after the door ends.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "e2e/screen_dump.h"
#include "support/door_harness.h"
#include "support/pty_process.h"
#include "support/tmux.h"

namespace {

using testsupport::ReadWholeFile;
using testsupport::TempDir;
using testsupport::Tmux;

std::string Trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

TEST(TerminalView, TmuxShowsWhatTheDoorsScreenHolds) {
  if (!testsupport::TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  testsupport::CopyExamples(dir.path());
  std::string dump = dir.File("screen.txt");
  Tmux tmux("cd " + dir.path() + " && ZORVIK_SCREEN_DUMP=" + dump + " " + ZORVIK_BIN +
            " door.cfg /L; echo door-ended; sleep 60");
  ASSERT_TRUE(tmux.WaitFor("Please enter your name:", 20000));
  tmux.Keys("'Jane Doe' Enter");
  ASSERT_TRUE(tmux.WaitFor("Enter an Option:", 20000));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  auto shown = tmux.Capture();
  std::string d = ReadWholeFile(dump);
  ASSERT_GE(shown.size(), 25u);
  for (int y = 1; y <= 25; ++y) {
    SCOPED_TRACE(y);
    EXPECT_EQ(Trim(shown[y - 1]), e2e::DumpRow(d, y));
  }
  tmux.Keys("q");
  ASSERT_TRUE(tmux.WaitFor("door-ended", 20000));
  // The goodbye stays readable above the shell's next line.
  bool goodbye = false;
  for (const auto& line : tmux.Capture()) {
    if (line.find("Returning to Zorvik Example BBS") != std::string::npos) goodbye = true;
  }
  EXPECT_TRUE(goodbye);
}

TEST(TerminalView, ASmallTerminalIsToldAndNotGarbled) {
  if (!testsupport::TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  testsupport::CopyExamples(dir.path());
  Tmux tmux("cd " + dir.path() + " && " + ZORVIK_BIN + " door.cfg /L; sleep 60", 60, 20);
  EXPECT_TRUE(tmux.WaitFor("needs a terminal of at least 80 columns and 25 rows", 20000));
  EXPECT_FALSE(tmux.WaitFor("Local Logon", 500));
}

}  // namespace
