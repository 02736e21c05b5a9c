/*
 * Checks that session time keeps counting when the clock wraps at midnight.
 */
#include "doorkit/session_clock.h"

#include <gtest/gtest.h>

#include "doorkit/door_session.h"
#include "platform/clock.h"
#include "support/door_harness.h"

namespace {

using testsupport::DoorHarness;

TEST(SessionClock, MinutesOnCountsAcrossMidnight) {
  DoorHarness h;
  platform::FakeClockStart({1994, 3, 7, 1, 23, 59, 30, 0});
  doorkit::Session().LogonTime = {23, 59, 30, 0};
  platform::FakeClockAdvanceMs(90 * 1000);
  EXPECT_EQ(doorkit::DoorMinutesOn(), 1);
  // Seconds of the day: 10 up to 86400 plus 10 after it give 20.
  EXPECT_EQ(doorkit::ClockElapsed(86390, 10), 20);
  EXPECT_EQ(doorkit::DoorTimeLeft(), 59);
}

}  // namespace
