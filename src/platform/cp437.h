// Code page 437 and Unicode.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The Unicode code point of the glyph the PC shows for a CP437 byte (0..31 and 127
// are the PC's graphic symbols, not control codes).
char32_t Cp437ToUnicode(uint8_t c);
// Appends the UTF-8 form of the glyph for a CP437 byte.
void AppendGlyphUtf8(uint8_t c, std::string& out);
// The CP437 byte for a code point, or -1 when the code page has none.
int UnicodeToCp437(char32_t cp);

}  // namespace platform
