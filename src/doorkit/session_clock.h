// The session's clock: the logon, the minutes the caller has been on and has left, the
// sysop's changes to the time left, and the inactivity count of one key wait.
//
// All of it counts elapsed time on the monotonic clock. The local time of day can go
// back or jump ahead (the end of daylight saving time, a correction by hand or by
// NTP); a caller is neither cut off nor given time by that. Dates shown and stored
// still come from the local calendar (platform::Now).
#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace doorkit {

// The caller is on from now: LogonTime gets the local time of day, and the minutes on
// count from here.
void MarkLogon();

// Whole minutes since the logon, rounded down.
int16_t DoorMinutesOn();
// The minutes the caller had at the start, less the minutes on.
int16_t DoorTimeLeft();
// The sysop gives or takes minutes (F7, F6).
void AdjustMinutesLeft(int16_t minutes);

// Periods of more than 60 whole seconds in one wait: the status line is redrawn after
// each, and a key wait ends the call after the third.
struct IdlePeriods {
  int64_t since_ms = platform::MonotonicMs();
  int passed = 0;

  // True when more than 60 seconds have gone since the current period began.
  bool PeriodOver() const;
  // Counts the period that is over and starts the next one.
  void StartNext();
};

}  // namespace doorkit
