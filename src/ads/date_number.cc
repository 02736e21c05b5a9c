/*
 * Packs the clock's date into one integer and unpacks such integers for display.
 */
#include "ads/date_number.h"

#include "platform/clock.h"

namespace ads {

int32_t TodayDateNumber() {
  platform::DateTime t = platform::Now();
  // 7 March 1994 gives 19940000 + 300 + 7 = 19940307, so a later day is a larger number.
  return t.year * 10000 + t.month * 100 + t.day;
}

std::string FormatDateNumber(int32_t d) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  int32_t year = d / 10000;
  int32_t month = (d % 10000) / 100;
  int32_t day = d % 100;
  std::string y = std::to_string(year).substr(0, 4);
  std::string dd = std::to_string(day).substr(0, 2);
  // For 19940307 the month is 307 / 100 = 3, which picks kMonths[2]; the range test keeps the
  // index inside the table.
  std::string m = (month >= 1 && month <= 12) ? kMonths[month - 1] : "???";
  return y + "-" + m + "-" + dd;
}

}  // namespace ads
