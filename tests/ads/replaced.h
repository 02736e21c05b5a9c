// A text with the first occurrence of a part replaced: how a table of bad inputs is
// made from one good one.
#pragma once

#include <string>
#include <string_view>

namespace adstest {

inline std::string Replaced(std::string text, std::string_view part, std::string_view instead) {
  text.replace(text.find(part), part.size(), instead);
  return text;
}

}  // namespace adstest
