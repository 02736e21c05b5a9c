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

// A terminal smaller than the door's screen shows what fits of it, from the top left;
// one below 80x24 ends with a one-line notice that fits its width. A new size redraws
// everything.
TEST(TerminalView, SmallTerminalsShowWhatFits) {
  if (!testsupport::TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  testsupport::CopyExamples(dir.path());
  std::string dump = dir.File("screen.txt");
  Tmux tmux("cd " + dir.path() + " && ZORVIK_SCREEN_DUMP=" + dump + " " + ZORVIK_BIN +
                " door.cfg /L; sleep 60",
            80, 24);
  ASSERT_TRUE(tmux.WaitFor("Please enter your name:", 20000));
  tmux.Keys("'Jane Doe' Enter");
  ASSERT_TRUE(tmux.WaitFor("Enter an Option:", 20000));
  struct Case {
    int cols, rows;
    bool notice;
  } cases[] = {{80, 24, false}, {60, 20, true}, {40, 10, true}, {80, 25, false}, {100, 30, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cols) + "x" + std::to_string(c.rows));
    tmux.Resize(c.cols, c.rows);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    tmux.Keys("x");  // a key makes the door draw again, as any screen change does
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto shown = tmux.Capture();
    std::string d = ReadWholeFile(dump);
    int door_rows = c.notice ? c.rows - 1 : (c.rows < 25 ? c.rows : 25);
    ASSERT_GE(shown.size(), static_cast<size_t>(door_rows));
    for (int y = 1; y <= door_rows; ++y) {
      SCOPED_TRACE(y);
      std::string row = e2e::DumpRow(d, y);
      // Cut to the terminal's width (the rows hold one-byte glyphs here but the status
      // rows' box characters, which only the wide terminals show whole).
      if (static_cast<int>(row.size()) > c.cols && y < 24) row = Trim(row.substr(0, c.cols));
      if (y < 24 || c.cols >= 80) {
        EXPECT_EQ(Trim(shown[y - 1]), row);
      }
    }
    if (c.notice) {
      const std::string& notice = shown[c.rows - 1];
      EXPECT_EQ(notice.rfind("ZORVIK needs 80x25", 0), 0u) << notice;
      EXPECT_LE(notice.size(), static_cast<size_t>(c.cols));
    } else if (c.rows == 24) {
      EXPECT_NE(shown[23].find("Jane Doe"), std::string::npos) << "the first status row shows";
    }
  }
  EXPECT_TRUE(tmux.WaitFor("Enter an Option:", 1000));
}

}  // namespace
