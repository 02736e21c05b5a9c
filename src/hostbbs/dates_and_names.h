// Host dates and times in their byte form, name keys, and two integer helpers.
#pragma once

#include <cstdint>
#include <string>

namespace hostbbs {

// HostDate: year mod 100, month 1-12, day 1-31.
void TodayHostDate(uint8_t date[3]);
// HostTime: hour 0-23, minute 0-59.
void NowHostTime(uint8_t time[2]);

// a..z become A..Z; every other byte is left alone.
void UpcaseName(std::string& s);
// Removes spaces (byte 32 only) from the front, then from the end.
void TrimSpaces(std::string& s);

// Byte-by-byte order of two names, a proper prefix first: <0, 0, >0.
int CompareNames(const std::string& a, const std::string& b);

inline int16_t MinInt16(int16_t a, int16_t b) { return a < b ? a : b; }
inline int16_t MaxInt16(int16_t a, int16_t b) { return a > b ? a : b; }

}  // namespace hostbbs
