#include "platform/cp437.h"

#include <algorithm>
#include <array>
#include <unordered_map>

namespace platform {
namespace {

constexpr char32_t kLow[32] = {0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
                               0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
                               0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
                               0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};

constexpr char32_t kHigh[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// The UTF-8 forms of bytes 128-255, made once from the glyph table (two or three
// bytes each), so that translating a screen of output costs a table look-up a byte.
struct HighUtf8 {
  std::array<std::array<char, 3>, 128> bytes{};
  std::array<uint8_t, 128> size{};
  HighUtf8() {
    for (int c = 128; c < 256; ++c) {
      std::string glyph;
      AppendGlyphUtf8(static_cast<uint8_t>(c), glyph);
      size[c - 128] = static_cast<uint8_t>(glyph.size());
      std::copy(glyph.begin(), glyph.end(), bytes[c - 128].begin());
    }
  }
};

const HighUtf8& HighTable() {
  static const HighUtf8 table;
  return table;
}

// The Unicode code point of the glyph the PC shows for a CP437 byte (0..31 and 127
// are the PC's graphic symbols, not control codes).
char32_t Cp437ToUnicode(uint8_t c) {
  if (c < 32) return kLow[c];
  if (c == 127) return 0x2302;
  if (c < 128) return c;
  return kHigh[c - 128];
}

// Bytes 128-255 by the code point of their glyph, for a binary search.
struct HighByGlyph {
  std::array<std::pair<char32_t, uint8_t>, 128> rows{};
  HighByGlyph() {
    for (int c = 128; c < 256; ++c) rows[c - 128] = {Cp437ToUnicode(static_cast<uint8_t>(c)), c};
    std::sort(rows.begin(), rows.end());
  }
};

}  // namespace

void AppendGlyphUtf8(uint8_t c, std::string& out) {
  char32_t cp = Cp437ToUnicode(c);
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

int UnicodeToCp437(char32_t cp) {
  static const std::unordered_map<char32_t, int> table = [] {
    std::unordered_map<char32_t, int> t;
    for (int c = 255; c >= 1; --c) t[Cp437ToUnicode(static_cast<uint8_t>(c))] = c;
    return t;
  }();
  if (cp >= 32 && cp < 127) return static_cast<int>(cp);
  auto it = table.find(cp);
  return it == table.end() ? -1 : it->second;
}

void AppendCp437AsUtf8(std::string_view cp437, std::string& out) {
  const HighUtf8& t = HighTable();
  size_t i = 0;
  while (i < cp437.size()) {
    // Runs of ASCII, which is most of any screen, are copied in one piece.
    size_t run = i;
    while (run < cp437.size() && static_cast<uint8_t>(cp437[run]) < 0x80) ++run;
    out.append(cp437.data() + i, run - i);
    if (run == cp437.size()) break;
    int h = static_cast<uint8_t>(cp437[run]) - 0x80;
    out.append(t.bytes[h].data(), t.size[h]);
    i = run + 1;
  }
}

int UnicodeToCp437High(char32_t cp) {
  static const HighByGlyph table;
  auto it =
      std::lower_bound(table.rows.begin(), table.rows.end(), std::pair<char32_t, uint8_t>{cp, 0});
  if (it == table.rows.end() || it->first != cp) return -1;
  return it->second;
}

}  // namespace platform
