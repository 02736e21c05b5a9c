#include "hostbbs/tasker.h"

#include <gtest/gtest.h>

#include "hostbbs/host_start_up.h"
#include "platform/clock.h"
#include "support/layer_test.h"

namespace {

class TaskerTest : public testsupport::HostbbsTest {
 protected:
  void Start(const platform::DateTime& at) {
    hostbbs::ResetForTests();
    platform::FakeClockStart(at);
  }
  // Fake milliseconds a pause takes.
  int64_t Measure(uint8_t method, int16_t ticks) {
    hostbbs::Tasker().ActivePauseMethod = method;
    int64_t t0 = platform::MonotonicMs();
    hostbbs::TaskerPause(ticks);
    return platform::MonotonicMs() - t0;
  }
};

TEST_F(TaskerTest, InitFindsNoMultitaskerAndUsesTheDosClock) {
  Start({1994, 3, 7, 1, 10, 0, 0, 0});
  hostbbs::Tasker().TaskerKind = 2;
  hostbbs::Tasker().UseIdleCall = false;
  hostbbs::HostStartUp({});
  EXPECT_EQ(hostbbs::kTaskerNone, hostbbs::Tasker().TaskerKind);
  EXPECT_TRUE(hostbbs::Tasker().UseIdleCall);
  EXPECT_EQ(hostbbs::kPauseDosClock, hostbbs::Tasker().ActivePauseMethod);
}

TEST_F(TaskerTest, EachMethodWaitsAboutNTicks) {
  struct Case {
    uint8_t method;
    int16_t ticks;
    int hundredths_at_start;
    int64_t min_ms, max_ms;
  } cases[] = {
      // The DOS clock counts 5.5 hundredths a tick: 9 ticks are 49 hundredths, plus
      // the wait for the first change of the clock.
      {hostbbs::kPauseDosClock, 9, 0, 490, 510},
      {hostbbs::kPauseDosClock, 9, 95, 490, 510},     // hundredths wrap from 99 to 0
      {hostbbs::kPauseDosClock, 40, 50, 2200, 2220},  // more than a full second
      {hostbbs::kPauseBiosClock, 9, 0, 9 * 54, 10 * 55 + 2},
      {hostbbs::kPauseBiosTicks, 9, 0, 9 * 54, 10 * 55 + 2},
      {hostbbs::kPauseBiosTicks, 4, 30, 4 * 54, 5 * 55 + 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "method " << int(c.method) << " ticks " << c.ticks
                                    << " from ." << c.hundredths_at_start);
    Start({1994, 3, 7, 1, 10, 0, 0, c.hundredths_at_start});
    int64_t ms = Measure(c.method, c.ticks);
    EXPECT_GE(ms, c.min_ms);
    EXPECT_LE(ms, c.max_ms);
    EXPECT_GT(hostbbs::Tasker().Releases, 0);
  }
}

TEST_F(TaskerTest, PausesOfNothingStillStepTheClockOnce) {
  for (uint8_t method : {0, 1, 2}) {
    for (int16_t ticks : {0, -3}) {
      SCOPED_TRACE(testing::Message() << "method " << int(method) << " ticks " << ticks);
      Start({1994, 3, 7, 1, 10, 0, 0, 0});
      int64_t ms = Measure(method, ticks);
      EXPECT_GE(hostbbs::Tasker().Releases, 1);
      EXPECT_GT(ms, 0);
      EXPECT_LE(ms, 70);  // one clock step at most (a tick, read in hundredths)
    }
  }
}

TEST_F(TaskerTest, UnknownMethodReturnsAtOnceWithoutRelease) {
  for (uint8_t method : {3, 7, 255}) {
    SCOPED_TRACE(int(method));
    Start({1994, 3, 7, 1, 10, 0, 0, 0});
    EXPECT_EQ(0, Measure(method, 9));
    EXPECT_EQ(0, hostbbs::Tasker().Releases);
  }
}

TEST_F(TaskerTest, TickPausesEndAcrossMidnight) {
  struct Case {
    uint8_t method;
    int64_t min_ms, max_ms;
  } cases[] = {
      // The 32-bit count starts again from 0 at midnight: the pause ends there.
      {hostbbs::kPauseBiosTicks, 0, 300},
      // The low word falls back at midnight (a day is 1 573 040 ticks, not a whole
      // number of 65536-tick rounds): the modulo difference is large and the pause ends.
      {hostbbs::kPauseBiosClock, 0, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.method));
    Start({1994, 3, 7, 1, 23, 59, 59, 80});
    int64_t ms = Measure(c.method, 1000);
    EXPECT_GE(ms, c.min_ms);
    EXPECT_LE(ms, c.max_ms);
    EXPECT_EQ(8, platform::Now().day);  // the date moved with the clock, and only once
  }
}

}  // namespace
