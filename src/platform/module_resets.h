// The platform modules' own resets, for this layer's ResetForTests alone: a test
// resets the whole layer through platform/reset_for_tests.h, never one module.
#pragma once

namespace platform {

// Forgets the installed exit steps without running them.
void ResetExitSteps();
// Forgets the signals that came.
void ResetSignalsForTest();
// Clears the screen store and forgets the view.
void VideoResetForTest();
// Closes the sysop's keyboard and forgets the keys typed, a half-read sequence and
// the idle hook.
void KeyboardResetForTest();
// Closes every line and forgets them.
void LineResetForTest();
// Closes this process's directory watch (the next wait or release makes it again).
void LockFileForgetWatch();

}  // namespace platform
