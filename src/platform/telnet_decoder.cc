#include "platform/telnet_decoder.h"

namespace platform {

using namespace telnet;

namespace {

// What we are willing to do ourselves: echo (the door echoes what it wants shown),
// suppress go-ahead (character mode) and 8-bit binary.
bool WeSupport(uint8_t opt) { return opt == kOptEcho || opt == kOptSga || opt == kOptBinary; }
// What we let the client do: suppress go-ahead and binary; never its own echo.
bool HeMaySupport(uint8_t opt) { return opt == kOptSga || opt == kOptBinary; }

}  // namespace

void TelnetDecoder::Send(uint8_t v, uint8_t opt) {
  if (replies.size() > kMaxReplies) return;
  replies.push_back(static_cast<char>(kIac));
  replies.push_back(static_cast<char>(v));
  replies.push_back(static_cast<char>(opt));
}

void TelnetDecoder::Start() {
  for (uint8_t opt : {kOptEcho, kOptSga, kOptBinary}) {
    us[opt] = kOptWantYes;
    Send(kWill, opt);
  }
  him[kOptBinary] = kOptWantYes;
  Send(kDo, kOptBinary);
}

void TelnetDecoder::Negotiate(uint8_t v, uint8_t opt) {
  switch (v) {
    case kDo:
      if (us[opt] == kOptYes) break;
      if (us[opt] == kOptWantYes) {
        us[opt] = kOptYes;  // the answer to our offer
      } else if (WeSupport(opt)) {
        us[opt] = kOptYes;
        Send(kWill, opt);
      } else {
        Send(kWont, opt);
      }
      break;
    case kDont:
      if (us[opt] == kOptYes) Send(kWont, opt);
      us[opt] = kOptNo;
      break;
    case kWill:
      if (him[opt] == kOptYes) break;
      if (him[opt] == kOptWantYes) {
        him[opt] = kOptYes;
      } else if (HeMaySupport(opt)) {
        him[opt] = kOptYes;
        Send(kDo, opt);
      } else {
        Send(kDont, opt);
      }
      break;
    case kWont:
      if (him[opt] == kOptYes) Send(kDont, opt);
      him[opt] = kOptNo;
      break;
  }
}

int TelnetDecoder::Feed(const uint8_t* in, int n, uint8_t* out) {
  int count = 0;
  for (int i = 0; i < n; ++i) {
    uint8_t c = in[i];
    switch (rx) {
      case kRxData:
        if (c == kIac) {
          rx = kRxIac;
          break;
        }
        if (after_cr && (c == 0 || c == '\n')) {
          after_cr = false;
          break;
        }
        after_cr = c == '\r';
        out[count++] = c;
        break;
      case kRxIac:
        if (c == kIac) {
          rx = kRxData;
          after_cr = false;
          out[count++] = c;
          break;
        }
        if (passive && c < kSe) {
          // No command starts so: a plain peer's own 0xFF, and the byte after it is data.
          out[count++] = kIac;
          rx = kRxData;
          after_cr = c == '\r';
          out[count++] = c;
          break;
        }
        command_seen = true;
        if (c >= kWill) {
          verb = c;
          rx = kRxOption;
        } else if (c == kSb) {
          rx = kRxSub;
        } else {
          rx = kRxData;  // NOP, GA, AYT, ...: nothing to do in a door
        }
        break;
      case kRxOption:
        Negotiate(verb, c);
        rx = kRxData;
        break;
      case kRxSub:
        if (c == kIac) rx = kRxSubIac;
        break;
      case kRxSubIac:
        rx = c == kSe ? kRxData : kRxSub;
        break;
    }
  }
  return count;
}

}  // namespace platform
