// The serial port driver: COM1-COM4 on a line backend of the platform layer
// (platform/serial_line.h says which backend serves which port).
//
// Received bytes go through a receive pass that does what the UART's receive interrupt
// did: XON/XOFF from the caller are taken out and hold or release output, everything
// else goes into the 1024-byte ring, as CP437: a UTF-8 caller's characters are turned
// into their CP437 bytes on the way (caller_charset.h), and output to such a caller
// becomes UTF-8 in ComWrite. There are no threads: the pass runs whenever the
// driver is asked for input or carrier, and before and while it sends.
//
// A byte that finds the ring full (1023 bytes unread) is not taken from the line: it
// waits in the line (the kernel's buffer, and behind it the peer's own flow control)
// until the ring has room, so nothing is dropped or overwritten and a full ring never
// looks empty. It still counts as received for XOFF: a data byte waiting that way
// releases held output, as any received byte does.
//
// Sending keeps the flow control of the UART driver: before each byte (or run of bytes
// handed to the kernel together) CTS is awaited and then room in the line, with one
// budget of 2160 tick changes for both; a byte not sent within it is dropped (for a
// UTF-8 caller, the whole character it starts). An XOFF
// holds output without a time limit until XON, any other byte, or carrier loss.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace doorkit {

constexpr int kRxRingSize = 1024;
constexpr int kSendTimeoutTicks = 2160;
constexpr uint8_t kXon = 0x11;
constexpr uint8_t kXoff = 0x13;
// Bytes taken from the line at once, not yet through the receive pass (the UART's
// FIFO, as it were).
constexpr int kRxFifoSize = 256;
// Bytes gathered for the line before they must go out, and how long the first of them
// may wait while the door goes on writing.
constexpr int kTxBufferSize = 4096;
constexpr int kTxGatherMs = 5;

struct ComDriverState {
  bool PortOpen = false;
  int16_t Port = 0;  // the COM port that is open
  uint8_t RxRing[kRxRingSize] = {};
  uint16_t RxRead = 0;
  uint16_t RxWrite = 0;
  bool CtsFlowControl = true;
  bool XonXoffFlowControl = true;
  bool XoffHold = false;
  uint8_t RxFifo[kRxFifoSize] = {};
  int RxFifoHead = 0;
  int RxFifoCount = 0;
  uint8_t TxBuffer[kTxBufferSize] = {};
  int TxCount = 0;
  int64_t TxSince = 0;  // when the first gathered byte came (monotonic ms)
};

// The driver's state (tests look at it).
ComDriverState& ComDriver();

// Opens port 1..4 on the line `line_name` names (platform::LineNameText); any other
// number or an open port: nothing. A line that cannot be opened leaves the port
// closed (DoorInit names it for the sysop).
void ComOpen(int16_t port, const std::string& line_name);
// The same on the line LineNameText names now.
void ComOpen(int16_t port);
// Sends what is gathered, then closes the port; DTR stays raised so the caller stays
// connected.
void ComClose();
// Only while open: ComSetBaud, then ComSetLineFormat.
void ComSetParams(int32_t speed, int data_bits, int parity, int stop_bits);
// The speed as the UART's divisor would give it (115200 / speed, remainder dropped);
// 0, or a speed above 115200 (divisor 0): nothing. Only a device line has a speed.
void ComSetBaud(int32_t speed);
// 5..8 data bits, parity 0 none / 1 even / 2 odd, 1..2 stop bits; anything out of
// range: nothing.
void ComSetLineFormat(int data_bits, int parity, int stop_bits);

// One receive pass: moves bytes the line has received into the ring. An XON or XOFF
// ends the pass at once, so a pass never both holds and releases output.
void ComReceiveInterrupt();
// Receive passes until the line has nothing more for the ring; then true when the
// ring holds a byte.
bool ComCharReady();
// The next byte of the ring; 255 when it is empty.
uint8_t ComReadChar();
// Sends one byte, or gives it up after the time limit. Nothing while closed.
void ComWriteChar(uint8_t c);
// Every byte of `s` in order, with ComWriteChar's flow control and time limit; gathered
// (see above). Nothing while closed.
void ComWrite(std::string_view s);
// Hands what is gathered to the line now.
void ComFlush();
// True while the line has carrier; false while the port is closed.
bool ComCarrier();
bool ComPortOpen();
// Sends what is gathered, then sleeps until the line has input (or hangs up) or
// `max_ms` pass.
void ComWaitInput(int max_ms);

}  // namespace doorkit
