// The sysop's keyboard: the local terminal in raw mode, decoded into PC key codes.
//
// There is a keyboard only when the door was given a terminal that is not the
// caller's line. Without one, no key is ever waiting; end of input on the terminal, or
// its hang-up (it was closed), ends the keyboard rather than reading as keys, and is
// remembered as the terminal's hang-up.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace platform {

// Takes the terminal at `fd` as the keyboard and puts it in raw mode. Returns false
// (and leaves things alone) when `fd` is not a terminal.
bool KeyboardOpen(int fd);
// Puts the terminal back as it was. Safe to call more than once, and from a signal
// handler.
void KeyboardClose();
bool KeyboardPresent();
int KeyboardFd();

// True once the keyboard's terminal has gone away (end of input, EIO, or a hang-up
// reported by poll); it looks at the terminal now, without waiting.
bool KeyboardHungUp();
// Milliseconds since the terminal's hang-up was noticed; -1 when it has not gone.
int64_t KeyboardHungUpMs();

// Hands the terminal back in its ordinary mode (for a command interpreter) and
// takes it back into raw mode afterwards.
void KeyboardSuspend();
void KeyboardResume();

// True when a PC key code is waiting; reads what the terminal has without blocking.
bool KeyWaiting();
// Next PC key byte (an extended key is two: 0, then its scan code). Waits if needed.
uint8_t ReadKey();

// Milliseconds until an unfinished escape sequence counts as a lone Esc; -1 when
// nothing is pending.
int KeyboardPendingMs();

// Test seam: bytes as a terminal would send them, decoded like real input.
void KeyboardInjectForTest(std::string_view terminal_bytes);
// Called whenever the door looks for a key and none is waiting, so a test can type
// later keys at the moment it chooses (empty function: none).
void KeyboardIdleHookForTest(std::function<void()> hook);

}  // namespace platform
