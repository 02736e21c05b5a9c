// The PC's clock: local date and time of day, and the BIOS timer ticks.
//
// Tests can replace the real clock with a fake one that only moves when told to (or
// when the program sleeps), so waits of minutes take no time.
#pragma once

#include <cstdint>

namespace platform {

struct DateTime {
  int year = 1980, month = 1, day = 1;
  int day_of_week = 2;  // 0 = Sunday
  int hour = 0, minute = 0, second = 0, hundredths = 0;
};

DateTime Now();
// BIOS timer ticks, about 18.2 a second (the word at 0040:006C is the low 16 bits of
// this), counted since local midnight as the time of day stood at the first reading
// and from then on by the monotonic clock: a step of the local time (the end of
// daylight saving time, a correction) does not move them, so it cuts no wait on
// ticks short and draws none out.
uint32_t BiosTicks();
// The low word of BiosTicks: the tick count as a word-sized reader sees it.
uint16_t TickWord();
// A time limit counted in changes of the tick count, however far each change moved
// it: a wait that looks only now and then still gets its whole count of looks.
struct TickBudget {
  uint16_t last = TickWord();
  int32_t remaining;

  explicit TickBudget(int32_t ticks) : remaining(ticks) {}
  // False at the change of the tick count that spends the last of the budget.
  bool Spend();
};
// Milliseconds until BiosTicks next changes (at least 1).
int MsUntilNextTick();
// Milliseconds on a monotonic clock (the fake clock's own when it is active).
int64_t MonotonicMs();
// Waits; with the fake clock the time simply moves on.
void SleepMs(int ms);

// Test seam.
void FakeClockStart(const DateTime& start);
void FakeClockAdvanceMs(int64_t ms);
// The local time of day alone jumps by `ms` (back when negative), as when the clocks
// go back or the time is corrected; the monotonic clock does not move.
void FakeClockStepMs(int64_t ms);
void FakeClockStop();
bool FakeClockActive();

}  // namespace platform
