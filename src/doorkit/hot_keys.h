// The sysop's hot keys on the local keyboard: time, quit, chat, the DOS shell and the
// status line's help view.
#pragma once

#include <cstdint>

namespace doorkit {

// Carries out the hot key of this extended key's scan code: Alt-D the DOS shell, F6
// and F7 five minutes less or more, F9 the end of the call, F10 chat (unless chat is
// on already), Home the status line's other view. Any other scan code does nothing.
void DoorHotKey(uint8_t scan_code);

}  // namespace doorkit
