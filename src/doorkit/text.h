// Texts: 8-bit code-page-437 byte strings of at most 255 bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace doorkit {

constexpr size_t kMaxText = 255;

// The text cut to 255 bytes; every value stored in a text field passes through here.
inline std::string Cut255(std::string_view s) {
  return std::string(s.substr(0, s.size() < kMaxText ? s.size() : kMaxText));
}

// Decimal form of a number, '-' before negatives, no padding.
inline std::string IntText(long long n) { return std::to_string(n); }

// Letters a..z to A..Z; everything else unchanged.
std::string UpperCase(std::string_view s);

}  // namespace doorkit
