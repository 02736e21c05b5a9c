/*
 * Times the call and the key waits on the monotonic clock, so they do not depend on the time of
 * day; MarkLogon sets the start that the minute counts are taken from.
 */
#include "doorkit/session_clock.h"

#include "doorkit/door_session.h"

namespace doorkit {
namespace {
constexpr int64_t kMsPerSecond = 1000;
constexpr int64_t kMsPerMinute = 60 * kMsPerSecond;
constexpr int64_t kIdlePeriodSeconds = 60;
}  // namespace

void MarkLogon() {
  DoorSession& s = Session();
  platform::DateTime now = platform::Now();
  s.LogonTime = {static_cast<int16_t>(now.hour), static_cast<int16_t>(now.minute),
                 static_cast<int16_t>(now.second), static_cast<int16_t>(now.hundredths)};
  s.LogonMs = platform::MonotonicMs();
}

int16_t DoorMinutesOn() {
  return static_cast<int16_t>((platform::MonotonicMs() - Session().LogonMs) / kMsPerMinute);
}

// MinutesLeft counts from logon and is not run down here: with 30, 29 min 59 s on leaves 1, and 30
// min leaves 0, which ends a key wait.
int16_t DoorTimeLeft() { return static_cast<int16_t>(Session().MinutesLeft - DoorMinutesOn()); }

void AdjustMinutesLeft(int16_t minutes) {
  DoorSession& s = Session();
  s.MinutesLeft = static_cast<int16_t>(s.MinutesLeft + minutes);
}

// Whole seconds, as a clock of seconds is read: a period is over at its 61st second.
bool IdlePeriods::PeriodOver() const {
  return (platform::MonotonicMs() - since_ms) / kMsPerSecond > kIdlePeriodSeconds;
}

// Starts from now, so a late look does not shorten the next period.
void IdlePeriods::StartNext() {
  since_ms = platform::MonotonicMs();
  ++passed;
}

}  // namespace doorkit
