// Probes of the caller's terminal: a query is sent and the first byte of the answer
// looked at. Waits are counted in BIOS tick changes, 18 to the second.
#pragma once

#include <cstdint>

namespace doorkit {

// Asks for a cursor-position report; true when the answer starts with ESC. A local
// session: true, nothing sent.
bool DoorDetectAnsi();
// Asks for RIP graphics; true when the answer starts with 'R'. A local session:
// false, nothing sent.
bool DoorDetectRip();
// Settles the caller's character set at start-up (caller_charset.h): the environment
// variable ZORVIK_CHARSET, "utf8" or "cp437", when it is set, else DoorProbeUtf8. A
// local session: nothing.
void DoorDetectCharset();
// Asks the terminal whether it is UTF-8: a carriage return, one character of three
// bytes in UTF-8 and a cursor-position request; a UTF-8 terminal reports column 2,
// an 8-bit one column 4. What was written is blanked again, and the cursor is back in
// column 1. No answer within one second (two below 2400 bps), or an answer that is not
// a cursor report: false, and whatever came stays for later reads. The character set
// in use must be CP437 while it runs. A local session: false, nothing sent.
bool DoorProbeUtf8();
// The next received byte (0-255), or -1 when none came within `seconds`. Carrier
// loss while waiting ends the program (exit code 0, no message).
int WaitRemoteByte(int16_t seconds);

}  // namespace doorkit
