// The door kit's process-wide state back to its start value, for tests: the serial
// driver and caller's character set first (an open port is closed while its line is
// there), then the platform layer's, then the session, command line, the caller's
// keys, local screen, status line, chat, the last sysop line, the terminal probes and
// the failure notice.
#pragma once

namespace doorkit {

void ResetForTests();

}  // namespace doorkit
