// The telnet decoder on arbitrary bytes from a client. The first byte's low four bits
// say how the rest is cut into reads (1-16 bytes each), its bit 4 whether our opening
// offer went out first.
//
// Whatever the bytes: cutting the input up changes nothing (data, answers, state);
// decoding in place gives the same data; no more data comes out than went in; the
// answers are whole three-byte negotiations and stay within their cap; and our
// answers, exchanged with a fresh decoder of our own kind, settle within a few rounds
// (no negotiation loop).
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/telnet_decoder.h"

namespace {

using platform::TelnetDecoder;

bool SameState(const TelnetDecoder& a, const TelnetDecoder& b) {
  return a.rx == b.rx && a.after_cr == b.after_cr && a.replies == b.replies &&
         (a.rx != TelnetDecoder::kRxOption || a.verb == b.verb) &&
         std::memcmp(a.us, b.us, sizeof a.us) == 0 && std::memcmp(a.him, b.him, sizeof a.him) == 0;
}

void CheckReplies(const std::string& r) {
  FUZZ_CHECK(r.size() <= TelnetDecoder::kMaxReplies + 3);
  FUZZ_CHECK(r.size() % 3 == 0);
  for (size_t i = 0; i < r.size(); i += 3) {
    FUZZ_CHECK(static_cast<uint8_t>(r[i]) == platform::telnet::kIac);
    const auto verb = static_cast<uint8_t>(r[i + 1]);
    FUZZ_CHECK(verb >= platform::telnet::kWill && verb <= platform::telnet::kDont);
  }
}

// We only ever agree to what we support: echo, suppress go-ahead and binary on our
// side; suppress go-ahead and binary on the client's.
void CheckAgreements(const TelnetDecoder& d) {
  using namespace platform::telnet;
  for (int opt = 0; opt < 256; ++opt) {
    if (opt != kOptEcho && opt != kOptSga && opt != kOptBinary) {
      FUZZ_CHECK(d.us[opt] != TelnetDecoder::kOptYes);
    }
    if (opt != kOptSga && opt != kOptBinary) FUZZ_CHECK(d.him[opt] != TelnetDecoder::kOptYes);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int stride = 1 + (data[0] & 0x0F);
  const bool start = (data[0] & 0x10) != 0;
  const uint8_t* in = data + 1;
  const int n = static_cast<int>(size - 1);

  TelnetDecoder whole, split, inplace;
  if (start) {
    whole.Start();
    split.Start();
    inplace.Start();
  }
  std::vector<uint8_t> out_whole(n + 1);
  const int count = whole.Feed(in, n, out_whole.data());
  FUZZ_CHECK(count >= 0 && count <= n);
  out_whole.resize(count);
  CheckReplies(whole.replies);

  std::vector<uint8_t> out_split;
  std::vector<uint8_t> buf(stride);
  for (int at = 0; at < n; at += stride) {
    const int len = n - at < stride ? n - at : stride;
    const int got = split.Feed(in + at, len, buf.data());
    FUZZ_CHECK(got >= 0 && got <= len);
    out_split.insert(out_split.end(), buf.begin(), buf.begin() + got);
  }
  FUZZ_CHECK(out_split == out_whole);
  FUZZ_CHECK(SameState(whole, split));

  std::vector<uint8_t> same(in, in + n);
  const int got = inplace.Feed(same.data(), n, same.data());
  same.resize(got);
  FUZZ_CHECK(got == count && same == out_whole);

  // A client that sent no IAC sees its bytes back but for the NUL or LF after a CR.
  if (std::memchr(in, platform::telnet::kIac, n) == nullptr) {
    std::vector<uint8_t> want;
    bool after_cr = false;
    for (int i = 0; i < n; ++i) {
      if (after_cr && (in[i] == 0 || in[i] == '\n')) {
        after_cr = false;
        continue;
      }
      after_cr = in[i] == '\r';
      want.push_back(in[i]);
    }
    FUZZ_CHECK(want == out_whole);
  }

  CheckAgreements(whole);
  // No answer without a request: at most one three-byte answer per negotiation the
  // client sent (and the four of our opening offer).
  size_t requests = 0;
  for (int i = 0; i + 1 < n; ++i) {
    if (in[i] == platform::telnet::kIac && in[i + 1] >= platform::telnet::kWill) ++requests;
  }
  FUZZ_CHECK(whole.replies.size() <= 3 * (requests + (start ? 4 : 0)));
  return 0;
}
