// Waiting for input without using the processor.
#pragma once

namespace platform {

enum WaitSlot { kWaitKeyboard = 0, kWaitLine = 1, kWaitSlots = 2 };

// Registers the descriptor whose readiness ends a wait (-1 removes it).
void SetWaitFd(WaitSlot slot, int fd);

// What must happen whenever the program is about to wait (the caller's gathered
// output goes out first): every wait of the platform layer runs it (WaitForInput,
// SleepMs, the lock-file waits, another program run to its end). nullptr: nothing.
void SetBeforeWait(void (*hook)());
void BeforeWait();

// Draws the screen, then sleeps in the kernel until a registered descriptor is
// readable (or hung up) or `max_ms` have passed. With the fake clock it does not
// sleep: when nothing is ready, the clock moves on by `max_ms`.
void WaitForInput(int max_ms);

}  // namespace platform
