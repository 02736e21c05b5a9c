// The session's clock: readings of the time of day, the minutes the caller has been on
// and has left, the sysop's changes to the time left, and the inactivity count of one
// key wait.
#pragma once

#include <cstdint>

namespace doorkit {

// Local time of day in seconds since midnight.
int32_t ClockSeconds();
// now - then in seconds, with one midnight crossing.
int32_t ClockElapsed(int32_t then, int32_t now);

// Whole minutes since the logon time, rounded down.
int16_t DoorMinutesOn();
// The minutes the caller had at the start, less the minutes on.
int16_t DoorTimeLeft();
// The sysop gives or takes minutes (F7, F6).
void AdjustMinutesLeft(int16_t minutes);

// Periods of more than 60 seconds in one wait: the status line is redrawn after each,
// and a key wait ends the call after the third.
struct IdlePeriods {
  int32_t since = ClockSeconds();
  int passed = 0;

  // True when more than 60 seconds have gone since the current period began.
  bool PeriodOver() const;
  // Counts the period that is over and starts the next one.
  void StartNext();
};

}  // namespace doorkit
