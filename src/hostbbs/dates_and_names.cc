/*
 * Stamps host dates and times from the platform's clock, and trims, upcases and orders names by
 * their raw bytes, with no regard to locale.
 */
#include "hostbbs/dates_and_names.h"

#include "platform/clock.h"

namespace hostbbs {

void TodayHostDate(uint8_t date[3]) {
  platform::DateTime now = platform::Now();
  // Two digits of the year are kept: 1999 gives 99 and 2005 gives 5.
  date[0] = static_cast<uint8_t>(now.year % 100);
  date[1] = static_cast<uint8_t>(now.month);
  date[2] = static_cast<uint8_t>(now.day);
}

void NowHostTime(uint8_t time[2]) {
  platform::DateTime now = platform::Now();
  time[0] = static_cast<uint8_t>(now.hour);
  time[1] = static_cast<uint8_t>(now.minute);
}

void UpcaseName(std::string& s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
}

void TrimSpaces(std::string& s) {
  size_t first = s.find_first_not_of(' ');
  // An empty or all-space string has no first character to cut from, so it ends here as empty.
  if (first == std::string::npos) {
    s.clear();
    return;
  }
  size_t last = s.find_last_not_of(' ');
  s = s.substr(first, last - first + 1);
}

int CompareNames(const std::string& a, const std::string& b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    // Compared unsigned, so bytes from 128 up sort after the ASCII letters.
    uint8_t x = static_cast<uint8_t>(a[i]), y = static_cast<uint8_t>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace hostbbs
