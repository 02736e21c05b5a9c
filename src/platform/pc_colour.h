// The PC's eight colour numbers and ANSI's name the same colours in another bit order
// (PC: bit 0 blue, bit 2 red; ANSI: bit 0 red, bit 2 blue). Swapping the two bits turns
// either into the other, so one table serves both ways.
#pragma once

#include <cstdint>

namespace platform {

inline constexpr uint8_t kPcAnsiColourSwap[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// ANSI colour number (0-7, as in SGR 30-37 and 40-47) of PC colour `pc` (low 3 bits).
constexpr int AnsiColourOfPc(int pc) { return kPcAnsiColourSwap[pc & 7]; }
// PC colour number of ANSI colour `ansi` (low 3 bits).
constexpr int PcColourOfAnsi(int ansi) { return kPcAnsiColourSwap[ansi & 7]; }

}  // namespace platform
