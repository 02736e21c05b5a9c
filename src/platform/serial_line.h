// The caller's line for COM1-COM4: what the serial driver reads from and writes to.
//
// Each port is served by one of these, chosen by the environment variable
// ZORVIK_COMn (n = 1..4):
//   a device path   a serial device (modem) driven through termios: 8N1, raw, CTS
//                   flow control, HUPCL off so DTR stays raised after close; unset
//                   means /dev/ttyS0 .. /dev/ttyS3. Carrier is DCD where the device
//                   reports modem lines; on one without them (a pty named by its
//                   path) it is "the other side has not hung up". A device that
//                   vanishes (EIO, ENODEV: an unplugged adapter) has lost carrier.
//                   An idle device is never a hang-up.
//   fd:N            a descriptor the door inherited open (socket, pty, pipe), read and
//                   written both ways
//   stdio           the door's own standard input and output
//   connect:HOST:PORT  a TCP connection the door makes when the line is opened
//                   (line_choice.h), then served as fd:N
//   telnet:N        an inherited socket that carries the telnet protocol itself:
//                   option negotiation is taken out of the input and answered, and a
//                   0xFF byte is doubled on output
//   socket:N        an inherited socket that may carry telnet or plain bytes (what a
//                   drop file's handle names): no negotiation is started; telnet
//                   commands that come in are taken out and answered, and from the
//                   first of them on a 0xFF byte is doubled on output
// On an inherited descriptor carrier means "the peer has not hung up": end of file, a
// hang-up from poll, EIO, a broken pipe, or a SIGHUP to the door all count as its loss
// (on every line; a SIGHUP that is the sysop's own terminal going away does not, see
// signals.h).
// A descriptor that is a terminal is put in raw 8-bit mode and given back as it was.
// Closing a line waits, at most kDrainMs, until the other side has taken what was
// written (a host that stops reading as soon as the door ends would lose the last
// screen otherwise).
//
// Nothing here blocks, except the waits, which sleep in the kernel (or, under the
// fake clock, move the clock on instead).
#pragma once

#include <cstdint>
#include <string>

namespace platform {

enum class LineKind { kNone, kDevice, kDescriptor, kStdio, kTelnet, kSocket };

// The longest a close waits for the other side to take the output.
constexpr int kDrainMs = 2000;

struct LineName {
  LineKind kind = LineKind::kNone;  // kNone: the text names nothing usable
  std::string path;                 // kDevice
  int fd = -1;                      // kDescriptor, kTelnet, kSocket
};

// The text that names port `port`'s line: ZORVIK_COMn, else the line a drop file
// named, else /dev/ttyS(n-1) (line_choice.h). The door asks once, and opens and
// reports the line by the name it got.
std::string LineNameText(int port);
LineName ParseLineName(const std::string& text);

// True when some ZORVIK_COM1..4 names the door's own standard input or output: as
// "stdio", as descriptor 0, 1 or 2, or by any other name for the same file (another
// descriptor of it, or its device's path). The caller is then on the door's own
// standard input and output, which must not also serve as the local screen and
// keyboard: the door runs headless.
bool AnyLineUsesStdio();
// True when descriptor `fd` is 0, 1 or 2, or another descriptor of the same file as
// standard input or output.
bool DescriptorIsStandardIo(int fd);
// True when the door's standard error is the caller's line: the same file as an open
// line, or, when `caller_on_standard_io` (the line is or will be the door's standard
// input and output), the same file as those. Lines meant for the sysop never go there.
bool StandardErrorIsCallersLine(bool caller_on_standard_io);

// Opens port 1..4 on the line `name` names (another port number, a missing device, a
// file that is not a terminal, a descriptor that is not open, or a malformed name:
// false, and nothing is touched).
// On a device, DTR and RTS are raised. The line's input descriptor is registered
// with the input wait, so an idle wait wakes when the caller types.
bool LineOpen(int port, const std::string& name);
// Waits (at most kDrainMs) until the other side has taken what was written, then
// closes the line. A device keeps DTR raised (HUPCL is off) and gets RTS lowered; an
// inherited terminal gets its own settings back; an inherited descriptor stays open
// for the BBS.
void LineClose(int port);
bool LineIsOpen(int port);
LineKind LineKindOf(int port);

// Device lines only (no meaning on a socket or pipe): the nearest standard speed at
// or below `bps`, and the character format. Never lowers DTR (speed 0 is refused).
void LineSetSpeed(int port, int32_t bps);
void LineSetFormat(int port, int data_bits, int parity, int stop_bits);
// Raises DTR and RTS again (device lines).
void LineRaiseModemLines(int port);

// Up to `max` received bytes (telnet negotiation already taken out) without waiting;
// 0 when nothing is there or the line has hung up.
int LineRead(int port, uint8_t* buf, int max);
// Hands up to `n` bytes to the kernel without waiting. Returns how many of them were
// taken (0 when the line is full for now) or -1 when the line has hung up.
int LineWrite(int port, const uint8_t* data, int n);

// Sleeps until the line can take output / has input / has hung up, or `max_ms` pass.
void LineWaitWritable(int port, int max_ms);
void LineWaitReadable(int port, int max_ms);

// Clear to send: the CTS modem line on a device that reports it, else always true.
bool LineClearToSend(int port);
// False once the line has hung up (see above), the device reports no DCD or has
// vanished, or the door got the host's SIGHUP. A line found hung up is taken out of
// the input wait, so a wait never spins on a dead descriptor.
bool LineCarrier(int port);

// Gives inherited terminals their own settings back, from a fatal-signal handler.
void LineRestoreTerminalsForSignal();

}  // namespace platform
