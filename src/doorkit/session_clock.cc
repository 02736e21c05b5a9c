/*
 * Ages are computed afresh at each call from stored times of day, the logon time or an idle
 * period's start; no timer runs.
 */
#include "doorkit/session_clock.h"

#include "doorkit/door_session.h"
#include "platform/clock.h"

namespace doorkit {

int32_t ClockSeconds() {
  platform::DateTime now = platform::Now();
  return now.hour * 3600 + now.minute * 60 + now.second;
}

int32_t ClockElapsed(int32_t then, int32_t now) {
  // A logon at 86390 and a reading of 50 give 50 + 86400 - 86390 = 110 seconds.
  return now >= then ? now - then : now + 86400 - then;
}

int16_t DoorMinutesOn() {
  const LogonClock& l = Session().LogonTime;
  int32_t logon = l.hour * 3600 + l.minute * 60 + l.second;
  return static_cast<int16_t>(ClockElapsed(logon, ClockSeconds()) / 60);
}

int16_t DoorTimeLeft() { return static_cast<int16_t>(Session().MinutesLeft - DoorMinutesOn()); }

void AdjustMinutesLeft(int16_t minutes) {
  DoorSession& s = Session();
  s.MinutesLeft = static_cast<int16_t>(s.MinutesLeft + minutes);
}

bool IdlePeriods::PeriodOver() const { return ClockElapsed(since, ClockSeconds()) > 60; }

void IdlePeriods::StartNext() {
  // Begins at the present reading, so any lateness in noticing the end is not carried over.
  since = ClockSeconds();
  ++passed;
}

}  // namespace doorkit
