// Placeholder until the probes are written: a local session's answers.
#include "doorkit/terminal_detect.h"

namespace doorkit {
bool DoorDetectAnsi() { return true; }
bool DoorDetectRip() { return false; }
int WaitRemoteByte(int16_t) { return -1; }
}  // namespace doorkit
