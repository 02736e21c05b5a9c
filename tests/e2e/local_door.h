// The built door in a local session on a pty, driven as the sysop's terminal would
// drive it, with its screen read back from the screen dump.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "e2e/screen_dump.h"
#include "support/door_harness.h"
#include "support/pty_process.h"

namespace e2e {

constexpr int kLocalDoorTimeoutMs = 20000;

// A door session on a pty with its screen dump (several doors in one directory each
// need a dump file of their own).
class LocalDoor {
 public:
  LocalDoor(const testsupport::TempDir& dir, const std::string& user,
            const std::string& dump_name = "screen.txt")
      : dump_(dir.File(dump_name)),
        pty_({ZORVIK_BIN, "door.cfg", "/L"}, dir.path(), {{"ZORVIK_SCREEN_DUMP", dump_}}) {
    EXPECT_TRUE(pty_.WaitForOutput("Please enter your name: ", kLocalDoorTimeoutMs))
        << pty_.Output();
    Step(user + "\r", "Enter an Option:");
  }
  // Types `keys` and waits until the screen shows `text`.
  bool Step(const std::string& keys, std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();  // rows are read trimmed
    pty_.Send(keys);
    bool ok = testsupport::WaitForFile(
        dump_, [&](const std::string& d) { return DumpHas(d, text); }, kLocalDoorTimeoutMs, &pty_);
    EXPECT_TRUE(ok) << "waiting for '" << text << "' after '" << keys << "':\n" << Screen();
    return ok;
  }
  std::string Screen() const { return testsupport::ReadWholeFile(dump_); }
  std::string Row(int y) const { return DumpRow(Screen(), y); }
  int Attr(int x, int y) const { return DumpAttr(Screen(), x, y); }
  int Quit() {
    pty_.Send("q");
    return pty_.Wait(kLocalDoorTimeoutMs);
  }
  testsupport::PtyProcess& pty() { return pty_; }

 private:
  std::string dump_;
  testsupport::PtyProcess pty_;
};

}  // namespace e2e
