// The key decoders on arbitrary terminal bytes: the sysop keyboard's (PC key codes)
// and the caller's line's (text input). The first byte says how often a pause (the
// decoders' timeout) falls between the bytes: after every n-th byte for n = 1..15,
// never for 0; there is always one at the end.
//
// Whatever the bytes, an unfinished sequence never holds more than 16 bytes, the
// caller's decoder gives at most one key per byte, and after a pause each decoder is
// back at its start: nothing pending, a plain key typed next reads as itself, and on
// the sysop keyboard a NUL reads as Ctrl-@ (extended key 3), never as the prefix of
// whatever byte follows it.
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
  next.Feed(0);
  next.Feed('C');  // with NUL as a prefix this would be F9
  FUZZ_CHECK(next.out.size() == before + 4 && next.out[before + 1] == 0 &&
             next.out[before + 2] == platform::scan::kCtrlAt && next.out[before + 3] == 'C');
}

void PauseAndCheck(platform::CallerKeyDecoder& d) {
  d.Timeout();
  FUZZ_CHECK(!d.HasPending());
  platform::CallerKeyDecoder next = d;
  const size_t before = next.out.size();
  next.Feed('a');
  FUZZ_CHECK(next.out.size() == before + 1 && next.out.back() == 'a');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t every = data[0] & 0x0F;
  platform::KeyDecoder d;
  platform::CallerKeyDecoder caller;
  for (size_t i = 1; i < size; ++i) {
    d.Feed(data[i]);
    FUZZ_CHECK(d.pending.size() <= 16);
    const size_t keys = caller.out.size();
    caller.Feed(data[i]);
    FUZZ_CHECK(caller.pending.size() <= 16 && caller.out.size() <= keys + 2);
    if (every != 0 && i % every == 0) {
      PauseAndCheck(d);
      PauseAndCheck(caller);
    }
  }
  PauseAndCheck(d);
  PauseAndCheck(caller);
  FUZZ_CHECK(caller.out.size() <= size);
  return 0;
}
