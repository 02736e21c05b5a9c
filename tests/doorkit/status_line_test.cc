/*
 * Draws the status line on the local screen and reads rows 24 and 25 back as text. Each test
 * creates a DoorHarness first and then changes the session before drawing. Substring offsets count
 * from 0, so column n is at n - 1.
 */
#include "doorkit/status_line.h"

#include <gtest/gtest.h>

#include "doorkit/door_session.h"
#include "doorkit/local_screen.h"
#include "platform/clock.h"
#include "support/door_harness.h"

namespace {

using testsupport::DoorHarness;

TEST(StatusLine, CallerViewLayout) {
  DoorHarness h("JOHN DOE");
  doorkit::Session().ProgramName = "ZORVIK (Ver 2.11)";
  doorkit::Session().SecurityLevel = 20;
  platform::FakeClockAdvanceMs(5 * 60 * 1000);
  doorkit::DoorStatusLine(true);
  std::string r1 = DoorHarness::Row(24), r2 = DoorHarness::Row(25);
  EXPECT_EQ(r1.substr(1, 9), "JOHN DOE ");
  // Centred: 17 / 2 is 8, so the name starts at column 40 - 8 = 32, offset 31.
  EXPECT_EQ(r1.substr(40 - 8 - 1, 17), "ZORVIK (Ver 2.11)");
  EXPECT_EQ(r1.substr(65, 14), "Time On  :   5");
  EXPECT_EQ(r2.substr(1, 18), "Security Level: 20");
  EXPECT_EQ(r2.substr(32, 15), "[HOME] For Help");
  EXPECT_EQ(r2.substr(51, 7), "(LOCAL)");  // columns 52-58
  EXPECT_EQ(r2.substr(65, 14), "Time Left : 55");
  for (int x = 1; x <= 80; ++x) EXPECT_EQ(DoorHarness::Attr(x, 25), 0x70);
}

TEST(StatusLine, RemoteSpeedAndShrinkingNumbersLeaveNoStaleDigits) {
  DoorHarness h;
  doorkit::Session().BaudRate = 2400;
  doorkit::Session().MinutesLeft = 100;
  doorkit::DoorStatusLine(true);
  EXPECT_EQ(DoorHarness::Row(25).substr(51, 6), "(2400)");  // columns 52-57
  EXPECT_EQ(DoorHarness::Row(25).substr(65, 14), "Time Left :100");
  doorkit::Session().MinutesLeft = 99;
  doorkit::DoorStatusLine(false);
  // The number is padded to three places, so the blank before 99 covers the 1 of 100.
  EXPECT_EQ(DoorHarness::Row(25).substr(65, 15), "Time Left : 99 ");
}

TEST(StatusLine, KeepsTheDoorCursorAndColour) {
  DoorHarness h;
  // Row 9 and colour 0x1E differ from the status line's own, so a missing restore would show.
  doorkit::LocalGotoXY(17, 9);
  doorkit::SetCurrentAttr(0x1E);
  doorkit::DoorStatusLine(true);
  EXPECT_EQ(doorkit::LocalWhereX(), 17);
  EXPECT_EQ(doorkit::LocalWhereY(), 9);
  EXPECT_EQ(doorkit::CurrentAttr(), 0x1E);
}

}  // namespace
