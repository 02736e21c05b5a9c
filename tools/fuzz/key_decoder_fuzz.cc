// The sysop keyboard's decoder on arbitrary terminal bytes. The first byte says how
// often a pause (the decoder's timeout) falls between the bytes: after every n-th
// byte for n = 1..15, never for 0; there is always one at the end.
//
// Whatever the bytes, an unfinished sequence never holds more than 16 bytes, and
// after a pause the decoder is back at its start: nothing pending, and a plain key
// typed next reads as itself.
#include <cstdint>

#include "fuzz_support.h"
#include "platform/key_decoder.h"

namespace {

void PauseAndCheck(platform::KeyDecoder& d) {
  d.Timeout();
  FUZZ_CHECK(!d.HasPending() && !d.skipping);
  platform::KeyDecoder next = d;
  const size_t before = next.out.size();
  next.Feed('a');
  FUZZ_CHECK(next.out.size() == before + 1 && next.out.back() == 'a');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t every = data[0] & 0x0F;
  platform::KeyDecoder d;
  for (size_t i = 1; i < size; ++i) {
    d.Feed(data[i]);
    FUZZ_CHECK(d.pending.size() <= 16);
    if (every != 0 && i % every == 0) PauseAndCheck(d);
  }
  PauseAndCheck(d);
  return 0;
}
