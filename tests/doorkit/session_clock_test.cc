#include "doorkit/session_clock.h"

#include <gtest/gtest.h>

#include <vector>

#include "doorkit/door_session.h"
#include "doorkit/key_input.h"
#include "doorkit/status_line.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "support/door_harness.h"

namespace {

using testsupport::DoorHarness;

constexpr int64_t kSecond = 1000;
constexpr int64_t kMinute = 60 * kSecond;
constexpr int64_t kHour = 60 * kMinute;

// What happens to the wall clock during a call, and the minutes on after it: time
// passes (advance) or the local time alone jumps (step), as at the end of daylight
// saving time or at a correction.
struct ClockEvent {
  bool step;
  int64_t ms;
};

TEST(SessionClock, MinutesOnCountElapsedTimeWhateverTheTimeOfDayDoes) {
  struct Case {
    const char* what;
    platform::DateTime logon;
    std::vector<ClockEvent> events;
    int16_t minutes_on;
    platform::DateTime local_after;
  } cases[] = {
      {"midnight passes",
       {1994, 3, 7, 1, 23, 59, 30, 0},
       {{false, 90 * kSecond}},
       1,
       {1994, 3, 8, 2, 0, 1, 0, 0}},
      // 01:59:45 on the day the clocks fall back: at 02:00 it is 01:00 again.
      {"daylight saving time ends",
       {2026, 11, 1, 0, 1, 59, 45, 0},
       {{false, 15 * kSecond}, {true, -kHour}, {false, 5 * kMinute}},
       5,
       {2026, 11, 1, 0, 1, 5, 0, 0}},
      {"set back two hours",
       {1994, 3, 7, 1, 10, 0, 0, 0},
       {{false, 3 * kMinute}, {true, -2 * kHour}, {false, 2 * kMinute}},
       5,
       {1994, 3, 7, 1, 8, 5, 0, 0}},
      {"set back over midnight",
       {1994, 3, 7, 1, 0, 30, 0, 0},
       {{true, -2 * kHour}, {false, 90 * kSecond}},
       1,
       {1994, 3, 6, 0, 22, 31, 30, 0}},
      {"set back, then forward",
       {1994, 3, 7, 1, 10, 0, 0, 0},
       {{true, -2 * kHour}, {false, kMinute}, {true, 5 * kHour}, {false, kMinute}},
       2,
       {1994, 3, 7, 1, 13, 2, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DoorHarness h;
    platform::FakeClockStart(c.logon);
    doorkit::MarkLogon();
    EXPECT_EQ(doorkit::Session().LogonTime.hour, c.logon.hour);
    for (const ClockEvent& e : c.events) {
      if (e.step) {
        platform::FakeClockStepMs(e.ms);
      } else {
        platform::FakeClockAdvanceMs(e.ms);
      }
    }
    EXPECT_EQ(doorkit::DoorMinutesOn(), c.minutes_on);
    EXPECT_EQ(doorkit::DoorTimeLeft(), 60 - c.minutes_on);
    // Dates and times of day still follow the local clock.
    platform::DateTime now = platform::Now();
    EXPECT_EQ(now.day, c.local_after.day);
    EXPECT_EQ(now.hour, c.local_after.hour);
    EXPECT_EQ(now.minute, c.local_after.minute);
  }
}

// A key wait through steps of the clock: the caller, idle for less than a minute at a
// time, is neither put off for time up nor for inactivity.
TEST(SessionClock, AKeyWaitOutlastsStepsOfTheClock) {
  struct Case {
    const char* what;
    std::vector<int64_t> steps;  // one every 15 seconds of waiting
  } cases[] = {
      {"back an hour at 02:00", {-kHour}},
      {"back two hours, then forward three", {-2 * kHour, 3 * kHour}},
      {"forward five hours", {5 * kHour}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DoorHarness h;
    platform::FakeClockStart({2026, 11, 1, 0, 1, 59, 45, 0});
    doorkit::MarkLogon();
    doorkit::Session().MinutesLeft = 30;
    size_t next = 0;
    platform::KeyboardIdleHookForTest([&] {
      int64_t waited = platform::MonotonicMs();
      if (next < c.steps.size() && waited >= static_cast<int64_t>(next + 1) * 15 * kSecond) {
        platform::FakeClockStepMs(c.steps[next++]);
      } else if (waited >= 50 * kSecond) {
        platform::KeyboardIdleHookForTest(nullptr);
        h.Type("k");
      }
    });
    uint8_t key = 0;
    EXPECT_EQ(h.Run([&] { key = doorkit::DoorGetKey(); }), -1);
    EXPECT_EQ(key, 'k');
    EXPECT_FALSE(DoorHarness::ScreenHas("expired"));
    EXPECT_EQ(doorkit::DoorMinutesOn(), 0);
    doorkit::DoorStatusLine(false);
    EXPECT_NE(DoorHarness::Row(25).find("Time Left : 30"), std::string::npos)
        << DoorHarness::Row(25);
    platform::KeyboardIdleHookForTest(nullptr);
  }
}

// The inactivity watchdog counts waiting time: a clock set back does not hold it off.
TEST(SessionClock, InactivityEndsTheCallAfterThreeMinutesThoughTheClockGoesBack) {
  DoorHarness h;
  platform::FakeClockStart({2026, 11, 1, 0, 1, 59, 45, 0});
  doorkit::MarkLogon();
  bool stepped = false;
  platform::KeyboardIdleHookForTest([&] {
    if (!stepped && platform::MonotonicMs() >= 15 * kSecond) {
      stepped = true;
      platform::FakeClockStepMs(-kHour);
    }
  });
  EXPECT_EQ(h.Run([] { doorkit::DoorGetKey(); }), 0);
  EXPECT_TRUE(DoorHarness::ScreenHas("Keyboard input time has expired!"));
  EXPECT_GT(platform::MonotonicMs(), 3 * 60 * kSecond);
  EXPECT_LT(platform::MonotonicMs(), 3 * 61 * kSecond + 5 * kSecond);
  platform::KeyboardIdleHookForTest(nullptr);
}

TEST(SessionClock, TicksFollowElapsedTimeThroughASteppedClock) {
  DoorHarness h;
  platform::FakeClockStart({1994, 3, 7, 1, 12, 0, 0, 0});
  const uint32_t start = platform::BiosTicks();
  EXPECT_EQ(start, 786520u);  // noon: half of the day's 1 573 040
  platform::FakeClockStepMs(-2 * kHour);
  EXPECT_EQ(platform::BiosTicks(), start);
  platform::FakeClockAdvanceMs(10 * kSecond);
  EXPECT_EQ(platform::BiosTicks(), start + 182);
  platform::FakeClockStepMs(3 * kHour);
  EXPECT_EQ(platform::BiosTicks(), start + 182);
}

}  // namespace
