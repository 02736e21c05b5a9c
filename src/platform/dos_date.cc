/*
 * Moves the fake clock by whole days, the difference between the day numbers of the new date and
 * today's.
 */
#include "platform/dos_date.h"

#include <cstdint>

#include "platform/clock.h"
#include "platform/dos_error.h"

namespace platform {
namespace {

// Days since 1 January 1970 of a proleptic Gregorian date.
int64_t DaysFromCivil(int y, int m, int d) {
  // Years run from March here, so a leap day comes last in its year: February 2000 counts in 1999.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

}  // namespace

int SetDosDate(int year, int month, int day) {
  if (month < 1 || month > 12 || day < 1 || day > 31 || year < 1980 || year > 2107) {
    return kDosInvalidParameter;
  }
  if (!FakeClockActive()) return kDosAccessDenied;
  DateTime now = Now();
  // An earlier date gives a negative difference and moves the clock back.
  int64_t days = DaysFromCivil(year, month, day) - DaysFromCivil(now.year, now.month, now.day);
  FakeClockAdvanceMs(days * 86400000LL);
  return kDosOk;
}

}  // namespace platform
