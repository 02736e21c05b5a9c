// Turns the byte stream of a modern terminal's keyboard into PC keyboard codes:
// ordinary keys as their character (CP437), extended keys as 0 followed by the PC
// scan code (F6 = 0, 0x40; Home = 0, 0x47; Alt-D = 0, 0x20; ...). A NUL from the
// terminal (Ctrl-@) is the PC's Ctrl-@, extended key 3: never a prefix that turns the
// next byte into a scan code.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "platform/utf8_decoder.h"

namespace platform {

namespace scan {
constexpr uint8_t kCtrlAt = 0x03;  // Ctrl-@ (Ctrl-2): the PC gives it as an extended key
constexpr uint8_t kAltD = 0x20;
constexpr uint8_t kF1 = 0x3B, kF2 = 0x3C, kF3 = 0x3D, kF4 = 0x3E, kF5 = 0x3F;
constexpr uint8_t kF6 = 0x40, kF7 = 0x41, kF8 = 0x42, kF9 = 0x43, kF10 = 0x44;
constexpr uint8_t kF11 = 0x85, kF12 = 0x86;
constexpr uint8_t kHome = 0x47, kUp = 0x48, kPgUp = 0x49, kLeft = 0x4B, kRight = 0x4D;
constexpr uint8_t kEnd = 0x4F, kDown = 0x50, kPgDn = 0x51, kIns = 0x52, kDel = 0x53;
}  // namespace scan

struct KeyDecoder {
  std::string pending;      // bytes of an unfinished escape sequence
  Utf8Decoder utf8;         // an unfinished UTF-8 character
  std::deque<uint8_t> out;  // decoded PC key bytes
  bool skipping = false;    // inside an overlong sequence, dropped up to its final byte

  // Feeds one byte from the terminal.
  void Feed(uint8_t b);
  // Called when no further byte came for a while: a lone ESC is the Esc key, any
  // other unfinished sequence is dropped.
  void Timeout();
  bool HasPending() const { return !pending.empty() || utf8.Pending(); }
};

// Keys from the caller's terminal, as the door's text input wants them. The caller's
// bytes are already the door's character set, so only what today's terminal programs
// send for a few keys is changed:
//   Enter      CR, CR LF, CR NUL and a lone LF each give one 13
//   Backspace  DEL (127) gives 8
//   arrows, Home/End, function keys  a whole escape sequence (ESC [ ... final byte,
//              ESC O x) gives nothing: text input has no use for it, and a caller's
//              key is never one of the sysop's hot keys
// A lone ESC (nothing followed within the timeout), or one followed by something
// that starts no sequence, stays ESC. Sequences are bounded: one that runs on is
// dropped up to its final byte, so nothing grows.
struct CallerKeyDecoder {
  std::string pending;      // ESC and what followed it, while the sequence is unfinished
  std::deque<uint8_t> out;  // keys for the door
  bool after_cr = false;    // the last byte was a CR: an LF or NUL now is its second half
  bool skipping = false;    // inside an overlong sequence

  void Feed(uint8_t b);
  // No further byte came for a while: a lone ESC is the Esc key, any other unfinished
  // sequence is dropped.
  void Timeout();
  bool HasPending() const { return !pending.empty() || skipping; }
};

}  // namespace platform
