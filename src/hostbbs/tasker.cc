#include "hostbbs/tasker.h"

#include "platform/clock.h"
#include "platform/dos_date.h"

namespace hostbbs {
namespace {

// One release is a millisecond in the kernel: short enough for the hundredths clock
// to be read at every step, long enough that a waiting door costs no CPU to speak of.
// It goes through SleepMs so the fake clock moves with it in tests.
constexpr int kReleaseMs = 1;

constexpr int kDaysPerMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

uint16_t TickLowWord() { return static_cast<uint16_t>(platform::BiosTicks() & 0xFFFF); }

void TaskerRelease() {
  ++Tasker().releases;
  platform::SleepMs(kReleaseMs);
}

// Ticks since midnight, low word. Linux keeps its own date, so no reading of this
// clock ever swallows a midnight flag and the date never needs moving on here.
void PauseBiosClock(int n) {
  uint16_t first = TickLowWord();
  uint16_t cur = first;
  while (cur == first) {
    TaskerRelease();
    cur = TickLowWord();
  }
  do {
    TaskerRelease();
    uint16_t now = TickLowWord();
    n -= static_cast<uint16_t>(now - cur);
    cur = now;
  } while (n > 0);
}

void PauseDosClock(int n) {
  int h = 5 * n + n / 2;  // a tick counts as 5.5 hundredths
  int first = platform::Now().hundredths;
  int old = first;
  while (old == first) {
    TaskerRelease();
    old = platform::Now().hundredths;
  }
  do {
    TaskerRelease();
    int now = platform::Now().hundredths;
    h -= now >= old ? now - old : (100 - old) + now;
    old = now;
  } while (h > 0);
}

void PauseBiosTicks(int n) {
  uint32_t start = platform::BiosTicks();
  uint32_t base = start;
  while (base == start) {
    TaskerRelease();
    base = platform::BiosTicks();
  }
  // The count starts again from 0 at midnight; a count that fell below the base has
  // passed midnight, and the pause ends there.
  for (;;) {
    TaskerRelease();
    uint32_t now = platform::BiosTicks();
    if (now < base || static_cast<int64_t>(now) >= static_cast<int64_t>(base) + n) break;
  }
}

}  // namespace

TaskerState& Tasker() {
  static TaskerState state;
  return state;
}

void TaskerInit() {
  TaskerState& t = Tasker();
  t.UseIdleCall = true;
  t.ActivePauseMethod = kPauseDosClock;
  // None of the DOS multitaskers' probes can answer on Linux.
  t.TaskerKind = kTaskerNone;
  t.releases = 0;
}

void TaskerPause(int16_t ticks) {
  switch (Tasker().ActivePauseMethod) {
    case kPauseBiosClock:
      PauseBiosClock(ticks);
      break;
    case kPauseDosClock:
      PauseDosClock(ticks);
      break;
    case kPauseBiosTicks:
      PauseBiosTicks(ticks);
      break;
    default:
      break;  // an unknown method does not pause
  }
}

void NextDay(int& year, int& month, int& day) {
  int length = kDaysPerMonth[(month >= 1 && month <= 12 ? month : 1) - 1];
  if (month == 2 && year % 4 == 0) length = 29;
  ++day;
  if (day > length) {
    day = 1;
    ++month;
    if (month > 12) {
      month = 1;
      ++year;
    }
  }
}

void AdvanceDate() {
  platform::DateTime now = platform::Now();
  int y = now.year, m = now.month, d = now.day;
  NextDay(y, m, d);
  platform::SetDosDate(y, m, d);
}

}  // namespace hostbbs
