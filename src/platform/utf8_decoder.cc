/*
 * Gathers a code point six bits at a time, keeping the partial value, the bytes still due and the
 * smallest legal result between calls.
 */
#include "platform/utf8_decoder.h"

namespace platform {

int32_t Utf8Decoder::Feed(uint8_t b) {
  if (need != 0) {
    if ((b & 0xC0) == 0x80) {
      cp = (cp << 6) | (b & 0x3F);
      if (--need != 0) return -1;
      // E0 80 80 yields cp 0, below min 0x800, so it is dropped.
      if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
      return static_cast<int32_t>(cp);
    }
    need = 0;  // the unfinished character is dropped; `b` starts afresh
  }
  if (b < 0x80) return b;
  if (b >= 0xC2 && b <= 0xDF) {
    cp = b & 0x1F;
    need = 1;
    min = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    cp = b & 0x0F;
    need = 2;
    min = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    cp = b & 0x07;
    need = 3;
    min = 0x10000;
  }
  return -1;
}

}  // namespace platform
