// The shell escape end to end: the sysop's terminal goes to the interpreter in its
// ordinary mode and comes back raw, with the door's screen as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "e2e/screen_dump.h"
#include "support/door_harness.h"
#include "support/pty_process.h"

namespace {

using e2e::DumpHas;
using e2e::DumpRow;
using testsupport::PtyProcess;
using testsupport::ReadWholeFile;
using testsupport::TempDir;
using testsupport::WaitForFile;

constexpr int kTimeoutMs = 20000;

TEST(ShellSession, TerminalHandedOverCookedAndTakenBackRaw) {
  TempDir dir;
  testsupport::CopyExamples(dir.path());
  dir.Write("shell.sh",
            "#!/bin/sh\ncd /\nstty -a > \"" + dir.File("stty.txt") +
                "\"\necho shell-was-here\nread answer\necho \"$answer\" > \"" +
                dir.File("answer.txt") + "\"\n");
  chmod(dir.File("shell.sh").c_str(), 0755);
  std::string dump = dir.File("screen.txt");
  PtyProcess door({ZORVIK_BIN, "door.cfg", "/L"}, dir.path(),
                  {{"ZORVIK_SCREEN_DUMP", dump}, {"COMSPEC", dir.File("shell.sh")}});
  ASSERT_TRUE(door.WaitForOutput("Please enter your name: ", kTimeoutMs));
  door.Send("Sam Sysop\r");
  auto at_menu = [](const std::string& d) { return DumpHas(d, "Enter an Option:"); };
  ASSERT_TRUE(WaitForFile(dump, at_menu, kTimeoutMs, &door));
  std::string before = ReadWholeFile(dump);

  door.Send("\x1b" "d");  // Alt-D
  ASSERT_TRUE(door.WaitForOutput("shell-was-here", kTimeoutMs)) << door.Output();
  // A line typed in the shell is read by the shell, edited the ordinary way.
  door.Send("helo\x7flo there\n");
  ASSERT_TRUE(WaitForFile(
      dir.File("answer.txt"), [](const std::string& a) { return !a.empty(); }, kTimeoutMs,
      &door));
  EXPECT_EQ(ReadWholeFile(dir.File("answer.txt")), "hello there\n");
  std::string stty = ReadWholeFile(dir.File("stty.txt"));
  EXPECT_NE(stty.find(" icanon"), std::string::npos) << stty;
  EXPECT_NE(stty.find(" echo "), std::string::npos) << stty;

  // Back in the door: the screen as before and single keys read raw again.
  ASSERT_TRUE(WaitForFile(
      dump, [&](const std::string& d) { return DumpRow(d, 2) == DumpRow(before, 2) &&
                                               DumpHas(d, "Enter an Option:"); },
      kTimeoutMs, &door));
  std::string after = ReadWholeFile(dump);
  for (int y = 1; y <= 25; ++y) EXPECT_EQ(DumpRow(after, y), DumpRow(before, y)) << y;
  door.Send("q");
  EXPECT_EQ(door.Wait(kTimeoutMs), 0);
  EXPECT_TRUE(DumpHas(ReadWholeFile(dump), "Returning to Zorvik Example BBS"));
}

}  // namespace
