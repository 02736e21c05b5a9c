// Code page 437 and Unicode.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Appends the UTF-8 form of the glyph for a CP437 byte.
void AppendGlyphUtf8(uint8_t c, std::string& out);
// The CP437 byte for a code point, or -1 when the code page has none.
int UnicodeToCp437(char32_t cp);

// Text for a UTF-8 terminal: `cp437` with every byte 128-255 as the UTF-8 form of its
// glyph, appended to `out`; bytes 0-127 go unchanged (they are ASCII and control
// codes on either kind of terminal).
void AppendCp437AsUtf8(std::string_view cp437, std::string& out);
// The reverse for bytes 128-255: the byte whose glyph is `cp`, or -1 when no byte
// 128-255 has that glyph (ASCII, and the symbols the PC shows for control codes,
// are not in this table).
int UnicodeToCp437High(char32_t cp);

}  // namespace platform
