#include "platform/key_decoder.h"

#include <cstring>
#include <string_view>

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

// What terminals send for the PC's named keys (xterm, VT220, rxvt, the Linux console):
// the sequence's bytes and the key's scan code. A CSI sequence is looked up in its
// short form (ShortForm): parameters after the first, and all of them before a letter,
// are modifiers (ESC [ 1 ; 5 C is Ctrl-Right) that no PC key has.
struct KeySequence {
  std::string_view bytes;
  uint8_t scan;
};
constexpr KeySequence kKeySequences[] = {
    // Cursor keys, and F1-F4 as xterm sends them with a modifier (ESC [ 1 ; 2 P).
    {"\x1b[A", scan::kUp},
    {"\x1b[B", scan::kDown},
    {"\x1b[C", scan::kRight},
    {"\x1b[D", scan::kLeft},
    {"\x1b[H", scan::kHome},
    {"\x1b[F", scan::kEnd},
    {"\x1b[P", scan::kF1},
    {"\x1b[Q", scan::kF2},
    {"\x1b[R", scan::kF3},
    {"\x1b[S", scan::kF4},
    // The same in the keypad's application mode, and F1-F4 of xterm and VT220.
    {"\x1bOA", scan::kUp},
    {"\x1bOB", scan::kDown},
    {"\x1bOC", scan::kRight},
    {"\x1bOD", scan::kLeft},
    {"\x1bOH", scan::kHome},
    {"\x1bOF", scan::kEnd},
    {"\x1bOP", scan::kF1},
    {"\x1bOQ", scan::kF2},
    {"\x1bOR", scan::kF3},
    {"\x1bOS", scan::kF4},
    // The editing keys of VT220 and rxvt.
    {"\x1b[1~", scan::kHome},
    {"\x1b[2~", scan::kIns},
    {"\x1b[3~", scan::kDel},
    {"\x1b[4~", scan::kEnd},
    {"\x1b[5~", scan::kPgUp},
    {"\x1b[6~", scan::kPgDn},
    {"\x1b[7~", scan::kHome},
    {"\x1b[8~", scan::kEnd},
    // Function keys as VT220 numbers them.
    {"\x1b[11~", scan::kF1},
    {"\x1b[12~", scan::kF2},
    {"\x1b[13~", scan::kF3},
    {"\x1b[14~", scan::kF4},
    {"\x1b[15~", scan::kF5},
    {"\x1b[17~", scan::kF6},
    {"\x1b[18~", scan::kF7},
    {"\x1b[19~", scan::kF8},
    {"\x1b[20~", scan::kF9},
    {"\x1b[21~", scan::kF10},
    {"\x1b[23~", scan::kF11},
    {"\x1b[24~", scan::kF12},
    // F1-F5 of the Linux console.
    {"\x1b[[A", scan::kF1},
    {"\x1b[[B", scan::kF2},
    {"\x1b[[C", scan::kF3},
    {"\x1b[[D", scan::kF4},
    {"\x1b[[E", scan::kF5},
};

bool IsFinalByte(uint8_t b) { return b >= 0x40 && b <= 0x7E; }

// True when `seq` (ESC and at least one more byte) is a whole sequence: ESC and a key
// (Alt), ESC O and a key, or a CSI up to its final byte. The Linux console's F1-F5,
// ESC [ [ A..E, have a second '[' that is no final byte.
bool SequenceComplete(std::string_view seq) {
  if (seq[1] == 'O') return seq.size() == 3;
  if (seq[1] != '[') return true;
  if (seq.size() == 2 || (seq.size() == 3 && seq[2] == '[')) return false;
  return IsFinalByte(static_cast<uint8_t>(seq.back()));
}

// A whole CSI sequence as the key table has it: ESC [ and the final letter, or ESC [,
// the first number and '~'. The Linux console's ESC [ [ x stays as it is.
std::string ShortForm(std::string_view csi) {
  if (csi.size() == 4 && csi[2] == '[') return std::string(csi);
  const char final = csi.back();
  if (final != '~') return std::string("\x1b[") + final;
  int first = 0;
  bool have = false;
  for (size_t i = 2; i + 1 < csi.size() && csi[i] >= '0' && csi[i] <= '9'; ++i) {
    first = first * 10 + (csi[i] - '0');
    have = true;
    if (first > 1000) break;  // no key has such a number; stop before it overflows
  }
  return "\x1b[" + (have ? std::to_string(first) : std::string()) + "~";
}

// The scan code of a whole sequence; 0 for one that is no PC key.
uint8_t SequenceScan(std::string_view seq) {
  if (seq.size() == 2) return AltScan(seq[1]);
  const std::string form = seq[1] == '[' ? ShortForm(seq) : std::string(seq);
  for (const KeySequence& k : kKeySequences) {
    if (k.bytes == form) return k.scan;
  }
  return 0;
}

// Inside a sequence that ran on past kMaxSequence bytes: true while `b` is still part
// of it and is dropped. Its final byte ends it; a control byte ends it and counts.
bool SkipsRunaway(bool& skipping, uint8_t b) {
  if (!skipping) return false;
  if (IsFinalByte(b)) {
    skipping = false;
    return true;
  }
  if (b != 0x1B && b >= 0x20) return true;
  skipping = false;
  return false;
}

// A UTF-8 character from a terminal that sends them; true when `b` was taken.
bool FeedUtf8(KeyDecoder& d, uint8_t b) {
  if (!d.utf8.Pending() && (!d.pending.empty() || b < 0x80)) return false;
  if (b < 0x80) {
    d.utf8 = Utf8Decoder();  // an ASCII byte ends the unfinished character and counts itself
    return false;
  }
  int32_t cp = d.utf8.Feed(b);
  int c = cp < 0 ? -1 : UnicodeToCp437(static_cast<char32_t>(cp));
  if (c > 0) d.out.push_back(static_cast<uint8_t>(c));
  return true;
}

// A byte outside any sequence.
void FeedPlain(KeyDecoder& d, uint8_t b) {
  switch (b) {
    case 0x1B:
      d.pending.push_back(static_cast<char>(b));
      break;
    case 0x7F:
      d.out.push_back(8);  // the Backspace key of most terminals
      break;
    case 0x0A:
      d.out.push_back(13);  // Enter typed before the door took the terminal came as LF
      break;
    case 0:
      d.out.push_back(0);
      d.out.push_back(scan::kCtrlAt);
      break;
    default:
      d.out.push_back(b);
      break;
  }
}

}  // namespace

void KeyDecoder::Feed(uint8_t b) {
  if (SkipsRunaway(skipping, b) || FeedUtf8(*this, b)) return;
  if (pending.empty()) {
    FeedPlain(*this, b);
    return;
  }
  if (pending.size() == 1 && b == 0x1B) {
    out.push_back(0x1B);  // Esc pressed twice: the first one is a key of its own
    return;
  }
  pending.push_back(static_cast<char>(b));
  if (SequenceComplete(pending)) {
    if (uint8_t sc = SequenceScan(pending); sc != 0) {
      out.push_back(0);
      out.push_back(sc);
    }
    pending.clear();
  } else if (pending.size() > kMaxSequence) {  // runaway sequence: drop it to its end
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
  if (SkipsRunaway(skipping, b)) return;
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
      if (SequenceComplete(pending)) {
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
