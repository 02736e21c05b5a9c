// The sysop's hot keys on the local keyboard: time, quit, chat, the DOS shell and the
// status line's help view.
#pragma once

#include <cstdint>

namespace doorkit {

// The setting by which a sysop says that the terminal of a local session started from
// a drop file is theirs: set to anything but empty or 0, it turns on the keys below
// that such a session otherwise ignores.
constexpr const char* kSysopKeysVariable = "ZORVIK_SYSOP_KEYS";

// True where the local keyboard is known to be the sysop's: a remote session (whose
// keyboard is never the caller's line), the door's own local logon, or a local session
// from a drop file with kSysopKeysVariable set.
bool SysopKeysAllowed();

// Carries out the hot key of this extended key's scan code: Alt-D the DOS shell, F6
// and F7 five minutes less or more, F10 chat (unless chat is on already), each only
// where SysopKeysAllowed; F9 the end of the call and Home the status line's other view
// always. Any other scan code does nothing.
void DoorHotKey(uint8_t scan_code);

}  // namespace doorkit
