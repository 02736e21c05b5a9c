// Probes of the caller's terminal: a query is sent and the first byte of the answer
// looked at. Waits are counted in BIOS tick changes, 18 to the second.
#pragma once

#include <cstdint>

namespace doorkit {

// Asks for a cursor-position report; true when the answer starts with ESC. A local
// session: true, nothing sent.
bool DoorDetectAnsi();
// Asks for RIP graphics, unless the start-up probe asked already; true when a RIP
// terminal answered. The query ends with a cursor-position request, so a terminal
// that answers that is done with at once; a silent one costs a second (two below 2400
// bps). A local session: false, nothing sent.
bool DoorDetectRip();
// Settles the caller's character set at start-up (caller_charset.h): the environment
// variable ZORVIK_CHARSET, "utf8" or "cp437", when it is set, else a probe of the
// terminal, which also asks for RIP when ANSI is still off. A local session: nothing.
void DoorDetectCharset();
// One probe of the caller's terminal: the RIP query when `ask_rip`, then, when
// `ask_utf8`, the UTF-8 question: a carriage return, one character of three bytes in
// UTF-8 and a cursor-position request; a UTF-8 terminal reports column 2, an 8-bit one
// column 4 (without `ask_utf8` a plain cursor-position request ends the probe). A RIP
// terminal answers the RIP query first; the answer is kept for DoorDetectRip. What
// was written is blanked again, and the cursor is back in column 1. No answer within
// one second (two below 2400 bps), or an answer that is not a cursor report: the
// caller is not UTF-8 and whatever came stays for later reads. The character set in
// use must be CP437 while it runs. True for a UTF-8 terminal. A local session: false,
// nothing sent.
bool DoorProbeTerminal(bool ask_rip, bool ask_utf8);
// The UTF-8 question alone: DoorProbeTerminal(false, true).
bool DoorProbeUtf8();
// The next received byte (0-255), or -1 when none came within `seconds`. Carrier
// loss while waiting ends the program (exit code 0, no message).
int WaitRemoteByte(int16_t seconds);

}  // namespace doorkit
