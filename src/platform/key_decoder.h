// Turns the byte stream of a modern terminal's keyboard into PC keyboard codes:
// ordinary keys as their character (CP437), extended keys as 0 followed by the PC
// scan code (F6 = 0, 0x40; Home = 0, 0x47; Alt-D = 0, 0x20; ...).
#pragma once

#include <cstdint>
#include <deque>
#include <string>

namespace platform {

namespace scan {
constexpr uint8_t kAltD = 0x20;
constexpr uint8_t kF1 = 0x3B, kF2 = 0x3C, kF3 = 0x3D, kF4 = 0x3E, kF5 = 0x3F;
constexpr uint8_t kF6 = 0x40, kF7 = 0x41, kF8 = 0x42, kF9 = 0x43, kF10 = 0x44;
constexpr uint8_t kF11 = 0x85, kF12 = 0x86;
constexpr uint8_t kHome = 0x47, kUp = 0x48, kPgUp = 0x49, kLeft = 0x4B, kRight = 0x4D;
constexpr uint8_t kEnd = 0x4F, kDown = 0x50, kPgDn = 0x51, kIns = 0x52, kDel = 0x53;
}  // namespace scan

struct KeyDecoder {
  std::string pending;     // bytes of an unfinished escape or UTF-8 sequence
  std::deque<uint8_t> out;  // decoded PC key bytes
  bool skipping = false;    // inside an overlong sequence, dropped up to its final byte

  // Feeds one byte from the terminal.
  void Feed(uint8_t b);
  // Called when no further byte came for a while: a lone ESC is the Esc key, any
  // other unfinished sequence is dropped.
  void Timeout();
  bool HasPending() const { return !pending.empty(); }
};

}  // namespace platform
