// The door kit modules' own resets, for this layer's ResetForTests alone: a test
// resets the whole layer through doorkit/reset_for_tests.h, never one module.
#pragma once

namespace doorkit {

// An empty session, and no lines named by a drop file.
void ResetDoorSession();
// The serial driver in its start state, the port closed if open, and the caller's
// character set back to CP437.
void ResetComDriver();
// Forgets a half-decoded key of the caller.
void ResetCallerKeys();
// The status line's state as at the start.
void ResetStatusLine();
// No chat under way.
void ResetChat();
// Back to the start state: window the whole screen with the cursor in its top-left
// cell, attribute 7, no sequence pending, saved cursor (0, 0), snow check off. The
// cells are not touched.
void ResetLocalScreen();
// Forgets what the terminal probes learnt.
void ResetTerminalProbes();
// The next failure notice is written again.
void ForgetFailureNotice();

}  // namespace doorkit
