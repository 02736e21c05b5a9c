/*
 * Translates between the door's CP437 and the caller's character set, one string at a time going
 * out and one byte at a time coming in. Input bytes of an unfinished character wait in the shared
 * decoder, so they must be fed in the order received.
 */
#include "doorkit/caller_charset.h"

#include "platform/cp437.h"
#include "platform/utf8_decoder.h"

namespace doorkit {
namespace {

struct CharsetState {
  CallerCharset charset = CallerCharset::kCp437;
  platform::Utf8Decoder decoder;
} g;

bool AllAscii(std::string_view s) {
  for (char c : s) {
    if (static_cast<uint8_t>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

CallerCharset CallerCharsetNow() { return g.charset; }

void SetCallerCharset(CallerCharset charset) {
  g.charset = charset;
  g.decoder = platform::Utf8Decoder();
}

// The result views either `s` or `scratch`, so both must outlive its use and `scratch` must stay
// unchanged meanwhile.
std::string_view CallerOutput(std::string_view s, std::string& scratch) {
  if (g.charset == CallerCharset::kCp437 || AllAscii(s)) return s;
  scratch.clear();
  platform::AppendCp437AsUtf8(s, scratch);
  return scratch;
}

int CallerInputByte(uint8_t b) {
  if (g.charset == CallerCharset::kCp437) return b;
  int32_t cp = g.decoder.Feed(b);
  if (cp < 0) return -1;
  if (cp < 0x80) return cp;
  return platform::UnicodeToCp437High(static_cast<char32_t>(cp));
}

void ResetCallerCharset() { g = CharsetState(); }

}  // namespace doorkit
