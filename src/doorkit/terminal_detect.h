// Probes of the caller's terminal: a query is sent and the first byte of the answer
// looked at. Waits are counted in BIOS tick changes, 18 to the second.
#pragma once

#include <cstdint>

namespace doorkit {

// Asks for a cursor-position report; true when the answer starts with ESC. A local
// session: true, nothing sent.
bool DoorDetectAnsi();
// Asks for RIP graphics; true when the answer starts with 'R'. A local session:
// false, nothing sent.
bool DoorDetectRip();
// The next received byte (0-255), or -1 when none came within `seconds`. Carrier
// loss while waiting ends the program (exit code 0, no message).
int WaitRemoteByte(int16_t seconds);

}  // namespace doorkit
