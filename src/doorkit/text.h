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

// The text without control bytes (0-31 and 127): what a file or another caller
// supplied can then neither move the cursor nor start a terminal sequence.
inline std::string WithoutControlBytes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    auto b = static_cast<unsigned char>(c);
    if (b >= 32 && b != 127) out.push_back(c);
  }
  return out;
}

// A whole number: optional '+' or '-', then decimal digits or '$' and hex digits,
// within the signed 32-bit range, nothing after. False (value untouched) otherwise.
bool ParseWholeNumber(std::string_view token, int32_t& value);
// The same after optional leading blanks: how typed answers, rules.dat lines and
// drop-file speed codes give their numbers.
bool ParseNumberAfterBlanks(std::string_view s, int32_t& value);

// Letters a..z to A..Z; everything else unchanged.
std::string UpperCase(std::string_view s);

}  // namespace doorkit
