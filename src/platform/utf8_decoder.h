// A UTF-8 decoder fed one byte at a time, so that a character split across reads
// comes out whole.
#pragma once

#include <cstdint>

namespace platform {

struct Utf8Decoder {
  char32_t cp = 0;
  char32_t min = 0;  // the smallest code point the pending lead byte may give
  uint8_t need = 0;  // continuation bytes still to come

  // Feeds one byte. Returns the code point it completes, or -1 when it completes
  // none: the character is not finished yet, or the byte is not valid UTF-8 where it
  // stands. Invalid input is dropped: a stray continuation byte, a lead byte that no
  // character starts with (C0, C1, F5-FF), an overlong form, a surrogate, a value past
  // U+10FFFF. A byte that interrupts an unfinished character drops that character and
  // counts on its own, so an ASCII key typed after a broken sequence is never lost.
  int32_t Feed(uint8_t b);
  // True while a character is unfinished.
  bool Pending() const { return need != 0; }
};

}  // namespace platform
