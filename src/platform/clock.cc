#include "platform/clock.h"

#include <ctime>

#include "platform/input_wait.h"

namespace platform {
namespace {

struct Fake {
  bool active = false;
  int64_t epoch_ms = 0;  // local wall time in ms since 1970 (as if UTC)
  int64_t mono_ms = 0;
} g_fake;

// Where the tick count was set from the time of day: the milliseconds since local
// midnight then, and the monotonic clock at that moment.
struct TickBase {
  bool set = false;
  int64_t day_ms = 0;
  int64_t mono_ms = 0;
} g_ticks;

int64_t RealMonotonicMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

DateTime FromTm(const struct tm& tm, int hundredths) {
  DateTime d;
  d.year = tm.tm_year + 1900;
  d.month = tm.tm_mon + 1;
  d.day = tm.tm_mday;
  d.day_of_week = tm.tm_wday;
  d.hour = tm.tm_hour;
  d.minute = tm.tm_min;
  d.second = tm.tm_sec;
  d.hundredths = hundredths;
  return d;
}

// The value is already local, so gmtime_r splits it without applying the time zone a second time;
// 1234 ms gives second 1, hundredths 23.
DateTime FromLocalMs(int64_t local_ms) {
  time_t secs = static_cast<time_t>(local_ms / 1000);
  struct tm tm {};
  gmtime_r(&secs, &tm);
  return FromTm(tm, static_cast<int>((local_ms % 1000) / 10));
}

// Inverse of FromLocalMs, using timegm for the same reason; day_of_week is ignored and worked out
// afresh on reading.
int64_t ToLocalMs(const DateTime& d) {
  struct tm tm {};
  tm.tm_year = d.year - 1900;
  tm.tm_mon = d.month - 1;
  tm.tm_mday = d.day;
  tm.tm_hour = d.hour;
  tm.tm_min = d.minute;
  tm.tm_sec = d.second;
  return static_cast<int64_t>(timegm(&tm)) * 1000 + d.hundredths * 10;
}

}  // namespace

// Real local time can jump when the system clock or daylight saving changes; measure intervals
// with MonotonicMs.
DateTime Now() {
  if (g_fake.active) return FromLocalMs(g_fake.epoch_ms);
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm tm {};
  localtime_r(&ts.tv_sec, &tm);
  return FromTm(tm, static_cast<int>(ts.tv_nsec / 10000000));
}

namespace {

// The PC's timer runs at 1 193 180 / 65536 Hz, which makes 1 573 040 ticks a day
// (0x1800B0, where the BIOS count starts over).
constexpr int64_t kTicksPerDay = 1573040;
constexpr int64_t kMsPerDay = 86400000;

int64_t MsSinceMidnight() {
  DateTime d = Now();
  return ((d.hour * 60 + d.minute) * 60 + d.second) * 1000LL + d.hundredths * 10;
}

// The milliseconds of the day that the tick count stands for.
int64_t TickDayMs() {
  if (!g_ticks.set) g_ticks = {true, MsSinceMidnight(), MonotonicMs()};
  return (g_ticks.day_ms + (MonotonicMs() - g_ticks.mono_ms)) % kMsPerDay;
}

}  // namespace

uint32_t BiosTicks() { return static_cast<uint32_t>(TickDayMs() * kTicksPerDay / kMsPerDay); }

uint16_t TickWord() { return static_cast<uint16_t>(BiosTicks() & 0xFFFF); }

bool TickBudget::Spend() {
  uint16_t now = TickWord();
  if (now == last) return true;
  last = now;
  return --remaining > 0;
}

int MsUntilNextTick() {
  int64_t ms = TickDayMs();
  int64_t tick = ms * kTicksPerDay / kMsPerDay;
  // The first millisecond at which the count is tick + 1.
  int64_t next_ms = ((tick + 1) * kMsPerDay + kTicksPerDay - 1) / kTicksPerDay;
  int64_t wait = next_ms - ms;
  return wait < 1 ? 1 : static_cast<int>(wait);
}

int64_t MonotonicMs() { return g_fake.active ? g_fake.mono_ms : RealMonotonicMs(); }

void SleepMs(int ms) {
  if (ms <= 0) return;
  BeforeWait();
  if (g_fake.active) {
    FakeClockAdvanceMs(ms);
    return;
  }
  struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0) {
  }
}

void FakeClockStart(const DateTime& start) {
  g_fake.active = true;
  g_fake.epoch_ms = ToLocalMs(start);
  g_fake.mono_ms = 0;
  g_ticks.set = false;  // the ticks start from the fake time of day
}

void FakeClockAdvanceMs(int64_t ms) {
  g_fake.epoch_ms += ms;
  g_fake.mono_ms += ms;
}

void FakeClockStepMs(int64_t ms) { g_fake.epoch_ms += ms; }

void FakeClockStop() {
  g_fake.active = false;
  g_ticks.set = false;
}
bool FakeClockActive() { return g_fake.active; }

}  // namespace platform
