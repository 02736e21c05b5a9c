// Reading the door's screen dump (ZORVIK_SCREEN_DUMP): 25 rows of UTF-8 text, an
// empty line, 25 rows of attributes in hex, and the cursor.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace e2e {

inline std::vector<std::string> DumpLines(const std::string& dump) {
  std::vector<std::string> lines;
  std::stringstream ss(dump);
  std::string line;
  while (std::getline(ss, line)) lines.push_back(line);
  return lines;
}

// Row y (1-25) as UTF-8 with trailing blanks removed; "" when the dump is incomplete.
inline std::string DumpRow(const std::string& dump, int y) {
  auto lines = DumpLines(dump);
  if (lines.size() < 52) return "";
  std::string row = lines[y - 1];
  while (!row.empty() && row.back() == ' ') row.pop_back();
  return row;
}

inline int DumpAttr(const std::string& dump, int x, int y) {
  auto lines = DumpLines(dump);
  if (lines.size() < 52) return -1;
  return std::stoi(lines[26 + y - 1].substr((x - 1) * 2, 2), nullptr, 16);
}

inline bool DumpHas(const std::string& dump, const std::string& text) {
  for (int y = 1; y <= 25; ++y) {
    if (DumpRow(dump, y).find(text) != std::string::npos) return true;
  }
  return false;
}

}  // namespace e2e
