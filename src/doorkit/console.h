// The door's console: every output goes to the local screen and, in a remote
// session, to the caller; input comes from whichever keyboard types.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace doorkit {

// The remote colour sequence for a PC attribute, e.g. ESC[0;1;33;40m for 0x0E.
std::string AnsiColorSeq(uint8_t attr);

void DoorWrite(std::string_view s);
// Erases the `count` characters left of the cursor at both ends and leaves the
// cursor where the first of them stood: backspaces for the local screen, whose
// interpreter erases with them; for the caller, whose terminal only moves its cursor
// on a backspace, the backspaces, then blanks over the characters, then the
// backspaces again (one character: backspace-blank-backspace).
void DoorEraseLeft(size_t count = 1);
void DoorWriteLn(std::string_view s);
void DoorWriteInt(int16_t n);
void DoorWriteLnInt(int16_t n);
void DoorSetColor(int fg, int bg);
int DoorGetFg();
int DoorGetBg();
void DoorClearScreen();
// What clears the caller's screen: ESC[2J and then ESC[H with ANSI (xterm-family
// terminals do not home the cursor on ESC[2J, ANSI-BBS terminals do), a form feed
// without.
std::string_view ClearScreenBytes();
void DoorGotoXY(int x, int y);
void DoorReadLine(std::string& s);
int16_t DoorReadInt();

// Converts typed text the way DoorReadInt does: optional blanks, sign, decimal or
// $hex; anything else, or out of the 32-bit range, gives 0; low 16 bits, signed.
int16_t ConvertReadInt(std::string_view s);

// A line meant for the sysop alone (start-up messages, error reports): written to the
// local screen with the teletype rules, appended to the failure log (failure_log.h),
// and also written to standard error when the door runs without a terminal, so the BBS
// can log it; never to standard error when that is the caller's line.
void SysopLine(std::string_view s);
// Says whether the caller is (or will be, once the line opens) on the door's own
// standard input and output; then a standard error that is the same file is the
// caller's too. Set once at start-up.
void SetStandardIoIsCallers(bool callers);

}  // namespace doorkit

namespace doorkit {
// The last line given to SysopLine (tests look at it).
const std::string& LastSysopLine();
void ForgetLastSysopLine();
}  // namespace doorkit
