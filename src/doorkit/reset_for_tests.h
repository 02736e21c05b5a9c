// The door kit's process-wide state back to its start value, for tests: the
// platform layer's first, then the session, command line, serial driver and caller's
// character set, the caller's keys, local screen, status line, chat and the last
// sysop line.
#pragma once

namespace doorkit {

void ResetForTests();

}  // namespace doorkit
