#include "platform/clock.h"

#include <gtest/gtest.h>

namespace {

TEST(Clock, BiosTicksCountTheDayAtTheTimersRate) {
  struct Case {
    int hour, minute, second, hundredths;
    uint32_t ticks;
  } cases[] = {
      {0, 0, 0, 0, 0},       {0, 0, 1, 0, 18},          {1, 0, 0, 0, 65543},
      {12, 0, 0, 0, 786520}, {23, 59, 59, 99, 1573039},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ticks);
    platform::FakeClockStart({2026, 1, 1, 4, c.hour, c.minute, c.second, c.hundredths});
    EXPECT_EQ(platform::BiosTicks(), c.ticks);
    platform::FakeClockStop();
  }
}

// The wait it names ends where the count moves on, neither earlier nor a tick later.
TEST(Clock, MsUntilNextTickEndsAtTheNextTick) {
  for (int hundredths : {0, 3, 5, 50, 99}) {
    for (int hour : {0, 7, 23}) {
      SCOPED_TRACE(testing::Message() << hour << " h " << hundredths);
      platform::FakeClockStart({2026, 1, 1, 4, hour, 59, 58, hundredths});
      const uint32_t before = platform::BiosTicks();
      const int wait = platform::MsUntilNextTick();
      ASSERT_GE(wait, 1);
      ASSERT_LE(wait, 55);
      if (wait > 10) {
        platform::FakeClockAdvanceMs(wait - 10);
        EXPECT_EQ(platform::BiosTicks(), before);
        platform::FakeClockAdvanceMs(10);
      } else {
        platform::FakeClockAdvanceMs(wait);
      }
      // The clock reads in hundredths: the change shows within the next 10 ms.
      platform::FakeClockAdvanceMs(9);
      EXPECT_EQ(platform::BiosTicks(), before + 1);
      platform::FakeClockStop();
    }
  }
}

}  // namespace
