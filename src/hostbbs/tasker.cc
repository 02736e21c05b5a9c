#include "hostbbs/tasker.h"

#include "hostbbs/module_resets.h"
#include "platform/clock.h"

namespace hostbbs {
namespace {

// One release is a millisecond in the kernel: short enough for the hundredths clock
// to be read at every step, long enough that a waiting door costs no CPU to speak of.
// It goes through SleepMs so the fake clock moves with it in tests.
constexpr int kReleaseMs = 1;

void TaskerRelease() {
  ++Tasker().Releases;
  platform::SleepMs(kReleaseMs);
}

// Ticks since midnight, low word. Linux keeps its own date, so no reading of this
// clock ever swallows a midnight flag and the date never needs moving on here.
void PauseBiosClock(int n) {
  uint16_t first = platform::TickWord();
  uint16_t cur = first;
  while (cur == first) {
    TaskerRelease();
    cur = platform::TickWord();
  }
  do {
    TaskerRelease();
    uint16_t now = platform::TickWord();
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
  t.Releases = 0;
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

}  // namespace hostbbs
