// The shell escape end to end: the sysop's terminal goes to the interpreter in its
// ordinary mode and comes back raw, with the door's screen as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "e2e/local_door.h"

namespace {

using namespace e2e;

TEST(ShellSession, TerminalHandedOverCookedAndTakenBackRaw) {
  TempDir dir;
  testsupport::CopyExamples(dir.path());
  dir.Write("shell.sh", "#!/bin/sh\ncd /\nstty -a > \"" + dir.File("stty.txt") +
                            "\"\necho shell-was-here\nread answer\necho \"$answer\" > \"" +
                            dir.File("answer.txt") + "\"\n");
  chmod(dir.File("shell.sh").c_str(), 0755);
  LocalDoor door(dir, LocalStart{.env = {{"COMSPEC", dir.File("shell.sh")}}});
  ASSERT_TRUE(door.LogOn("Sam Sysop"));
  std::string before = door.Screen();

  PtyProcess& pty = door.pty();
  pty.Send(
      "\x1b"
      "d");  // Alt-D
  ASSERT_TRUE(pty.WaitForOutput("shell-was-here", kTimeoutMs)) << pty.Output();
  // The sysop is told what a Linux shell understands (the view moves over blanks).
  EXPECT_NE(WithoutAnsi(pty.Output()).find("Typeexittoreturntothedoor....."), std::string::npos);
  // A line typed in the shell is read by the shell, edited the ordinary way.
  pty.Send("helo\x7flo there\n");
  ASSERT_TRUE(WaitForFile(
      dir.File("answer.txt"), [](const std::string& a) { return !a.empty(); }, kTimeoutMs, &pty));
  EXPECT_EQ(ReadWholeFile(dir.File("answer.txt")), "hello there\n");
  std::string stty = ReadWholeFile(dir.File("stty.txt"));
  EXPECT_NE(stty.find(" icanon"), std::string::npos) << stty;
  EXPECT_NE(stty.find(" echo "), std::string::npos) << stty;

  // Back in the door: the screen as before and single keys read raw again.
  ASSERT_TRUE(door.Step("", [&](const std::string& d) {
    return DumpRow(d, 2) == DumpRow(before, 2) && DumpHas(d, "Enter an Option:");
  }));
  std::string after = door.Screen();
  for (int y = 1; y <= 25; ++y) EXPECT_EQ(DumpRow(after, y), DumpRow(before, y)) << y;
  EXPECT_EQ(door.Quit(), 0);
  EXPECT_TRUE(DumpHas(door.Screen(), "Returning to Zorvik Example BBS"));
}

}  // namespace
