// Probes of the caller's terminal.
#pragma once

#include <cstdint>

namespace doorkit {

bool DoorDetectAnsi();
bool DoorDetectRip();
// The next received byte, or -1 when none came within `seconds`.
int WaitRemoteByte(int16_t seconds);

}  // namespace doorkit
