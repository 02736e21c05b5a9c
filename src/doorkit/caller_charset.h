// The caller's character set. The door's texts are CP437; a caller whose terminal is
// UTF-8 gets every byte 128-255 as the UTF-8 form of its glyph, and what it types is
// turned back into CP437 before any part of the door sees it. An 8-bit CP437
// terminal (the ANSI-BBS kind) gets and gives the bytes as they are.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace doorkit {

enum class CallerCharset { kCp437, kUtf8 };

CallerCharset CallerCharsetNow();
// Also forgets a half-received character.
void SetCallerCharset(CallerCharset charset);

// The bytes to send for door text `s`: `s` itself for a CP437 caller and for text
// without bytes 128-255; else the UTF-8 form, built in `scratch`.
std::string_view CallerOutput(std::string_view s, std::string& scratch);
// One byte as it came from the caller: the CP437 byte it stands for, or -1 when it
// stands for none yet (part of a UTF-8 character), or for none at all (invalid
// UTF-8, a character the code page lacks, or one whose byte is below 128: those
// bytes are control codes to the door, and an 8-bit terminal never sends them for a
// glyph either).
int CallerInputByte(uint8_t b);

// Back to CP437 with nothing pending (tests, and a port opened afresh).
void ResetCallerCharset();

}  // namespace doorkit
