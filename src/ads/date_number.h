// Calendar dates as numbers: year * 10000 + month * 100 + day.
#pragma once

#include <cstdint>
#include <string>

namespace ads {

// Today's local date (the platform clock, so tests can set it).
int32_t TodayDateNumber();

// The display form: 1994-Mar-7. A month outside 1..12 shows as "???".
std::string FormatDateNumber(int32_t d);

}  // namespace ads
