#include "doorkit/key_input.h"

#include <gtest/gtest.h>

#include "doorkit/console.h"
#include "doorkit/door_init.h"
#include "doorkit/door_session.h"
#include "doorkit/local_screen.h"
#include "doorkit/serial_driver.h"
#include "doorkit/status_line.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/program_end.h"
#include "platform/serial_line.h"
#include "platform/signals.h"
#include "support/caller_line.h"
#include "support/door_harness.h"

namespace {

using testsupport::DoorHarness;

TEST(KeyInput, IdleForThreeMinutesEndsTheCall) {
  DoorHarness h;
  platform::InstallExitStep(doorkit::DoorExit);
  int64_t start = platform::MonotonicMs();
  int code = h.Run([] { doorkit::DoorGetKey(); });
  EXPECT_EQ(code, 0);
  int64_t waited = platform::MonotonicMs() - start;
  EXPECT_GT(waited, 3 * 60 * 1000);
  EXPECT_LT(waited, 3 * 61 * 1000 + 5000);  // three periods of 61 s and the pause
  EXPECT_TRUE(DoorHarness::ScreenHas("Keyboard input time has expired!"));
  // Written on row 23 after an empty line; its own line end scrolls it up one row.
  EXPECT_EQ(DoorHarness::Row(22).substr(0, 32), "Keyboard input time has expired!");
  EXPECT_EQ(DoorHarness::Attr(1, 22), 0x0E);
  EXPECT_EQ(DoorHarness::RowText(23), "");
  EXPECT_EQ(DoorHarness::RowText(24), "");  // the exit step cleared the status rows
  EXPECT_EQ(doorkit::CurrentAttr(), 0x07);
}

TEST(KeyInput, TimeUsedUpEndsTheCall) {
  DoorHarness h;
  doorkit::Session().MinutesLeft = 2;
  int64_t start = platform::MonotonicMs();
  int code = h.Run([] { doorkit::DoorGetKey(); });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(DoorHarness::ScreenHas("Sorry, your time has expired!"));
  EXPECT_GE(platform::MonotonicMs() - start, 2 * 60 * 1000);
  EXPECT_LT(platform::MonotonicMs() - start, 2 * 60 * 1000 + 3000);
}

TEST(KeyInput, SysopTimeKeysAndQuit) {
  DoorHarness h;
  doorkit::SetCommandLine({"door.cfg", "/L"});  // the sysop's own logon
  h.Type("\x1b[17~\x1b[17~\x1b[18~x");          // F6, F6, F7, then a key
  EXPECT_EQ(doorkit::DoorGetKey(), 'x');
  EXPECT_EQ(doorkit::Session().MinutesLeft, 55);
  EXPECT_NE(DoorHarness::Row(25).find("Time Left : 55"), std::string::npos);

  h.Type("\x1b[20~y");  // F9 ends at once; the y is never read
  EXPECT_EQ(h.Run([] { doorkit::DoorGetKey(); }), 0);
  EXPECT_FALSE(DoorHarness::ScreenHas("expired"));
}

TEST(KeyInput, F6BelowTheMinutesUsedEndsAtTheNextWatchdogPass) {
  DoorHarness h;
  doorkit::SetCommandLine({"door.cfg", "/L"});
  platform::FakeClockAdvanceMs(6 * 60 * 1000);  // six minutes on
  doorkit::Session().MinutesLeft = 10;
  h.Type("\x1b[17~");
  EXPECT_EQ(h.Run([] { doorkit::DoorGetKey(); }), 0);
  EXPECT_TRUE(DoorHarness::ScreenHas("Sorry, your time has expired!"));
}

TEST(KeyInput, HomeTogglesTheHelpViewAndOtherExtendedKeysOnlyRestartTheWait) {
  DoorHarness h;
  h.Type("\x1b[H\x1b[Aq");
  EXPECT_EQ(doorkit::DoorGetKey(), 'q');
  EXPECT_TRUE(doorkit::StatusHelpShown());
  EXPECT_EQ(DoorHarness::RowText(24).substr(0, 20), " [F6] Take 5 Minutes");
  h.Type("\x1b[Hz");
  EXPECT_EQ(doorkit::DoorGetKey(), 'z');
  EXPECT_FALSE(doorkit::StatusHelpShown());
  EXPECT_EQ(DoorHarness::RowText(24).find("[F6]"), std::string::npos);
}

// Ctrl-@ sends a NUL; what follows it is an ordinary key, never F9 (scan code C) or
// Alt-D (scan code Space).
TEST(KeyInput, NulFromTheTerminalIsNoHotKeyPrefix) {
  DoorHarness h;
  h.Type(std::string("\0C\0 x", 5));
  EXPECT_EQ(doorkit::DoorGetKey(), 'C');
  EXPECT_EQ(doorkit::DoorGetKey(), ' ');
  EXPECT_EQ(doorkit::DoorGetKey(), 'x');
}

TEST(KeyInput, TerminationRequestEndsTheWaitThroughTheExitSteps) {
  DoorHarness h;
  platform::RaiseTerminationForTest();
  EXPECT_EQ(h.Run([] { doorkit::DoorGetKey(); }), 0);
}

// The caller on a socketpair as COM2.
class CallerKeys : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(doorkit::ComPortOpen()); }
  void Send(const std::string& bytes) { line_.Send(bytes); }
  DoorHarness h_;
  testsupport::CallerLine line_{2, 38400};
};

TEST_F(CallerKeys, SequencesAreNoKeysAndNeverHotKeys) {
  // F9, F10, Alt-D, Home and an arrow from the caller; then a key.
  Send("\x1b[20~\x1b[21~\x1b[H\x1b[Dk");
  EXPECT_EQ(doorkit::DoorGetKey(), 'k');
  EXPECT_FALSE(doorkit::StatusHelpShown());
  Send(
      "\x1b"
      "d");
  EXPECT_EQ(doorkit::DoorGetKey(), 0x1B);
  EXPECT_EQ(doorkit::DoorGetKey(), 'd');
}

TEST_F(CallerKeys, ALoneEscIsEscAfterAPause) {
  Send("\x1b");
  int64_t before = platform::MonotonicMs();
  EXPECT_EQ(doorkit::DoorGetKey(), 0x1B);
  int64_t waited = platform::MonotonicMs() - before;
  EXPECT_GE(waited, 300);
  EXPECT_LT(waited, 1000) << "the pause is short, not an idle wait";
  // A sequence that breaks off is dropped at the same pause.
  Send("\x1b[1;");
  Send("");
  platform::KeyboardIdleHookForTest([this] {
    if (platform::MonotonicMs() > 5000) {
      platform::KeyboardIdleHookForTest(nullptr);
      Send("z");
    }
  });
  EXPECT_EQ(doorkit::DoorGetKey(), 'z');
}

TEST_F(CallerKeys, FloodsNeitherHangTheWatchdogsNorGrow) {
  // An endless escape sequence, then a flood of Enter forms and DELs, and no end: the
  // watchdogs still see the time run out.
  doorkit::Session().MinutesLeft = 1;
  std::string flood = "\x1b[";
  for (int i = 0; i < 3000; ++i) flood += "1;";
  Send(flood);
  int code = h_.Run([&] {
    for (int i = 0; i < 100000; ++i) {
      if (i % 64 == 0) Send(std::string("\r\n\r\0\n\x7f", 6));
      doorkit::DoorGetKey();
    }
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(DoorHarness::ScreenHas("Sorry, your time has expired!"));
}

}  // namespace
