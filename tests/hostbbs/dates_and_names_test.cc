/*
 * Table-driven checks of the clock, name and compare helpers: each case works on its own buffers
 * or copies and compares the outcome with literal values. The date and time helpers take their
 * values from the platform clock, so the fake clock is started for each case before they are
 * called and stopped after the loop.
 */
#include "hostbbs/dates_and_names.h"

#include <gtest/gtest.h>

#include "platform/clock.h"

namespace {

TEST(HostDates, TodayAndNowInHostByteForm) {
  struct Case {
    platform::DateTime at;
    // Year, month, day. The year byte is the year within its century, so 1994 gives 94, 2000 gives
    // 0 and 2026 gives 26.
    uint8_t date[3];
    // Hour and minute; seconds are dropped without rounding, so 23:59:58 gives 23, 59.
    uint8_t time[2];
  } cases[] = {
      {{2000, 1, 1, 6, 0, 0, 0, 0}, {0, 1, 1}, {0, 0}},
      {{1994, 3, 7, 1, 23, 59, 58, 99}, {94, 3, 7}, {23, 59}},
      {{2026, 12, 31, 4, 12, 5, 0, 0}, {26, 12, 31}, {12, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at.year);
    platform::FakeClockStart(c.at);
    uint8_t date[3], time[2];
    hostbbs::TodayHostDate(date);
    hostbbs::NowHostTime(time);
    EXPECT_EQ(0, memcmp(date, c.date, 3));
    EXPECT_EQ(0, memcmp(time, c.time, 2));
  }
  platform::FakeClockStop();
}

TEST(NameKeys, UpcaseAndTrim) {
  struct Case {
    std::string in, upcased, trimmed;
  } cases[] = {
      {"john doe", "JOHN DOE", "john doe"},
      {"  Mixed Case 42  ", "  MIXED CASE 42  ", "Mixed Case 42"},
      {"\x81\x8a\xe1z{`@", "\x81\x8a\xe1Z{`@", "\x81\x8a\xe1z{`@"},  // bytes >= 128 stay
      {"    ", "    ", ""},
      {"", "", ""},
      {"\tTab\t ", "\tTAB\t ", "\tTab\t"},  // only spaces are trimmed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    std::string u = c.in, t = c.in;
    hostbbs::UpcaseName(u);
    hostbbs::TrimSpaces(t);
    EXPECT_EQ(c.upcased, u);
    EXPECT_EQ(c.trimmed, t);
  }
}

TEST(NameKeys, CompareIsBytewiseWithPrefixFirst) {
  struct Case {
    std::string a, b;
    int sign;
  } cases[] = {
      {"MAIL", "MAIL", 0}, {"MAIL", "MAILBOX", -1}, {"MAILBOX", "MAIL", 1},
      {"", "A", -1},       {"a", "B", 1},           {"\x80", "z", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a + " vs " + c.b);
    int r = hostbbs::CompareNames(c.a, c.b);
    // The comparison promises a sign but no size, so r is reduced to -1, 0 or 1 first.
    EXPECT_EQ(c.sign, (r > 0) - (r < 0));
  }
  EXPECT_EQ(-5, hostbbs::MinInt16(-5, 3));
  EXPECT_EQ(3, hostbbs::MaxInt16(-5, 3));
}

}  // namespace
