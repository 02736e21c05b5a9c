#include "platform/key_decoder.h"

#include <cstring>

#include "platform/cp437.h"
#include "platform/utf8_decoder.h"

namespace platform {
namespace {

constexpr size_t kMaxSequence = 16;

// PC scan codes of the letters, for Alt combinations.
uint8_t AltScan(char c) {
  static const char* kRows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  static const uint8_t kBase[] = {0x10, 0x1E, 0x2C};
  if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  for (int r = 0; r < 3; ++r) {
    const char* p = std::strchr(kRows[r], c);
    if (c != 0 && p != nullptr) return static_cast<uint8_t>(kBase[r] + (p - kRows[r]));
  }
  if (c >= '1' && c <= '9') return static_cast<uint8_t>(0x78 + (c - '1'));
  if (c == '0') return 0x81;
  return 0;
}

uint8_t TildeScan(int n) {
  switch (n) {
    case 1: case 7: return scan::kHome;
    case 2: return scan::kIns;
    case 3: return scan::kDel;
    case 4: case 8: return scan::kEnd;
    case 5: return scan::kPgUp;
    case 6: return scan::kPgDn;
    case 11: return scan::kF1;
    case 12: return scan::kF2;
    case 13: return scan::kF3;
    case 14: return scan::kF4;
    case 15: return scan::kF5;
    case 17: return scan::kF6;
    case 18: return scan::kF7;
    case 19: return scan::kF8;
    case 20: return scan::kF9;
    case 21: return scan::kF10;
    case 23: return scan::kF11;
    case 24: return scan::kF12;
    default: return 0;
  }
}

uint8_t LetterScan(char c) {
  switch (c) {
    case 'A': return scan::kUp;
    case 'B': return scan::kDown;
    case 'C': return scan::kRight;
    case 'D': return scan::kLeft;
    case 'H': return scan::kHome;
    case 'F': return scan::kEnd;
    case 'P': return scan::kF1;
    case 'Q': return scan::kF2;
    case 'R': return scan::kF3;
    case 'S': return scan::kF4;
    default: return 0;
  }
}

}  // namespace

void KeyDecoder::Feed(uint8_t b) {
  auto extended = [this](uint8_t sc) {
    if (sc != 0) {
      out.push_back(0);
      out.push_back(sc);
    }
    pending.clear();
  };

  if (skipping) {
    if (b >= 0x40 && b <= 0x7E) {
      skipping = false;
      return;
    }
    if (b != 0x1B && b >= 0x20) return;
    skipping = false;
  }
  if (utf8.Pending() || (pending.empty() && b >= 0x80)) {
    if (b >= 0x80) {
      int32_t cp = utf8.Feed(b);
      int c = cp < 0 ? -1 : UnicodeToCp437(static_cast<char32_t>(cp));
      if (c > 0) out.push_back(static_cast<uint8_t>(c));
      return;
    }
    utf8 = Utf8Decoder();  // an ASCII byte ends the unfinished character and counts itself
  }
  if (pending.empty()) {
    if (b == 0x1B) {
      pending.push_back(static_cast<char>(b));
    } else if (b == 0x7F) {
      out.push_back(8);  // the Backspace key of most terminals
    } else if (b == 0x0A) {
      // Enter typed before the door took the terminal arrives as a line feed.
      out.push_back(13);
    } else if (b == 0) {
      out.push_back(0);
      out.push_back(scan::kCtrlAt);
    } else {
      out.push_back(b);
    }
    return;
  }

  if (pending.size() == 1) {  // ESC seen
    if (b == '[' || b == 'O') {
      pending.push_back(static_cast<char>(b));
    } else if (b == 0x1B) {
      out.push_back(0x1B);  // Esc pressed twice: the first one is a key of its own
    } else {
      extended(AltScan(static_cast<char>(b)));
    }
    return;
  }

  pending.push_back(static_cast<char>(b));
  char kind = pending[1];
  if (kind == 'O') {
    extended(LetterScan(static_cast<char>(b)));
    return;
  }
  // CSI: parameters and intermediates until a final byte 0x40..0x7E.
  if (pending.size() == 3 && b == '[') return;  // Linux console F1-F5: ESC [ [ A..E
  if (b >= 0x40 && b <= 0x7E) {
    if (pending.size() == 4 && pending[2] == '[') {
      extended(b >= 'A' && b <= 'E' ? static_cast<uint8_t>(scan::kF1 + (b - 'A')) : 0);
      return;
    }
    int first = 0;
    bool have = false;
    for (size_t i = 2; i + 1 < pending.size() && pending[i] >= '0' && pending[i] <= '9'; ++i) {
      first = first * 10 + (pending[i] - '0');
      have = true;
      if (first > 1000) break;
    }
    if (b == '~') {
      extended(have ? TildeScan(first) : 0);
    } else {
      extended(LetterScan(static_cast<char>(b)));  // modifiers (ESC[1;5A) are ignored
    }
    return;
  }
  if (pending.size() > kMaxSequence) {  // runaway sequence: drop it to its end
    pending.clear();
    skipping = true;
  }
}

void KeyDecoder::Timeout() {
  if (pending == "\x1b") out.push_back(0x1B);
  pending.clear();
  utf8 = Utf8Decoder();
  skipping = false;
}

void CallerKeyDecoder::Feed(uint8_t b) {
  if (skipping) {
    if (b >= 0x40 && b <= 0x7E) {
      skipping = false;
      return;
    }
    if (b != 0x1B && b >= 0x20) return;
    skipping = false;  // a control byte ends the runaway sequence and counts itself
  }
  if (!pending.empty()) {
    if (b < 0x20) {
      // A control byte never belongs to a sequence: what came before was no key, except
      // a lone ESC, which stays one.
      if (pending.size() == 1) out.push_back(0x1B);
      pending.clear();
      if (b == 0x1B) {
        pending.push_back(static_cast<char>(b));
        return;
      }
    } else if (pending.size() == 1) {
      if (b == '[' || b == 'O') {
        pending.push_back(static_cast<char>(b));
        return;
      }
      out.push_back(0x1B);  // ESC and then an ordinary key: two keys
      pending.clear();
    } else {
      pending.push_back(static_cast<char>(b));
      bool linux_f_key = pending.size() == 3 && pending[1] == '[' && b == '[';  // ESC [ [ A
      bool final = pending[1] == 'O' || (!linux_f_key && b >= 0x40 && b <= 0x7E);
      if (final) {
        pending.clear();
      } else if (pending.size() > kMaxSequence) {
        pending.clear();
        skipping = true;
      }
      return;
    }
  }
  bool second_half = after_cr && (b == '\n' || b == 0);
  after_cr = b == '\r';
  if (second_half) return;
  switch (b) {
    case 0x1B:
      pending.push_back(static_cast<char>(b));
      break;
    case '\n':
      out.push_back(13);
      break;
    case 0x7F:
      out.push_back(8);
      break;
    default:
      out.push_back(b);
      break;
  }
}

void CallerKeyDecoder::Timeout() {
  if (pending == "\x1b") out.push_back(0x1B);
  pending.clear();
  skipping = false;
}

}  // namespace platform
