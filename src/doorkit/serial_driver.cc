#include "doorkit/serial_driver.h"

#include <cstring>
#include <string>

#include "doorkit/caller_charset.h"
#include "doorkit/console.h"
#include "doorkit/module_resets.h"
#include "doorkit/text.h"
#include "platform/clock.h"
#include "platform/input_wait.h"
#include "platform/serial_line.h"
#include "platform/signals.h"

namespace doorkit {
namespace {

ComDriverState g;

uint16_t NextIndex(uint16_t i) { return static_cast<uint16_t>((i + 1) % kRxRingSize); }
bool RingFull() { return NextIndex(g.RxWrite) == g.RxRead; }

void WaitCts(platform::TickBudget& budget, bool& give_up) {
  while (!give_up && !platform::LineClearToSend(g.Port)) {
    if (!budget.Spend()) {
      give_up = true;
      break;
    }
    platform::SleepMs(platform::MsUntilNextTick());
  }
}

void WaitXon() {
  // No time limit: only XON, another byte, or carrier loss ends it; and a BBS that
  // asks the door to end (SIGTERM) is not kept waiting by a caller who pressed Ctrl-S
  // and left: the next key wait then ends the program through its exit steps.
  while (g.XoffHold && ComCarrier() && !platform::TerminationRequested()) {
    platform::LineWaitReadable(g.Port, 1000);
    ComReceiveInterrupt();
  }
}

// Sends `data` with the per-byte flow control. Bytes the kernel takes in one write
// share one pass through the waits; each byte still gets its own budget, since a
// byte that could not be handed over is the one that is dropped.
void Send(const uint8_t* data, int n) {
  if (!g.PortOpen) return;
  platform::LineRaiseModemLines(g.Port);
  int i = 0;
  while (i < n) {
    ComCharReady();  // an XOFF that has come in takes effect before the next byte
    platform::TickBudget budget(kSendTimeoutTicks);
    bool give_up = false;
    if (g.CtsFlowControl) WaitCts(budget, give_up);
    if (!give_up && g.XonXoffFlowControl) WaitXon();
    while (!give_up) {
      int w = platform::LineWrite(g.Port, data + i, n - i);
      if (w < 0) return;  // hung up: like a UART with no one on the line, bytes go nowhere
      if (w > 0) {
        i += w;
        break;
      }
      if (!budget.Spend()) {
        give_up = true;
        break;
      }
      platform::LineWaitWritable(g.Port, platform::MsUntilNextTick());
    }
    if (give_up) {
      ++i;  // this byte is lost; the next one starts a new budget
      // A UTF-8 caller loses the whole character with its first byte, never gets a
      // part of one.
      if (CallerCharsetNow() == CallerCharset::kUtf8) {
        while (i < n && (data[i] & 0xC0) == 0x80) ++i;
      }
    }
  }
}

// Hands the gathered bytes to the line. A flush that the waits inside Send would start
// again (they run the before-wait step too) finds nothing to do.
void Flush() {
  static bool flushing = false;
  if (flushing || g.TxCount == 0) return;
  struct Busy {
    Busy() { flushing = true; }
    ~Busy() { flushing = false; }
  } busy;
  int n = g.TxCount;
  g.TxCount = 0;
  Send(g.TxBuffer, n);
}

void Gather(const uint8_t* data, int n) {
  if (!g.PortOpen || n == 0) return;
  if (g.TxCount + n > kTxBufferSize) Flush();
  if (n > kTxBufferSize) {
    Send(data, n);
    return;
  }
  if (g.TxCount == 0) g.TxSince = platform::MonotonicMs();
  std::memcpy(g.TxBuffer + g.TxCount, data, static_cast<size_t>(n));
  g.TxCount += n;
  if (platform::MonotonicMs() - g.TxSince >= kTxGatherMs) Flush();
}

bool FillFifo() {
  if (g.RxFifoCount > 0) return true;
  g.RxFifoHead = 0;
  g.RxFifoCount = platform::LineRead(g.Port, g.RxFifo, kRxFifoSize);
  return g.RxFifoCount > 0;
}

// One receive pass (see ComReceiveInterrupt); true when it ended because the line had
// nothing more to give.
bool ReceivePass() {
  while (FillFifo()) {
    uint8_t c = g.RxFifo[g.RxFifoHead];
    if (g.XonXoffFlowControl && (c == kXoff || c == kXon)) {
      ++g.RxFifoHead;
      --g.RxFifoCount;
      g.XoffHold = c == kXoff;
      return false;
    }
    g.XoffHold = false;
    if (RingFull()) return false;  // the byte waits in the fifo until there is room
    ++g.RxFifoHead;
    --g.RxFifoCount;
    // The ring holds CP437, whatever the caller's terminal sends.
    int k = CallerInputByte(c);
    if (k < 0) continue;
    g.RxRing[g.RxWrite] = static_cast<uint8_t>(k);
    g.RxWrite = NextIndex(g.RxWrite);
  }
  return true;
}

}  // namespace

ComDriverState& ComDriver() { return g; }

void ComOpen(int16_t port, const std::string& line_name) {
  if (g.PortOpen || port < 1 || port > 4) return;
  if (!platform::LineOpen(port, line_name)) return;  // DoorInit tells the sysop
  g.Port = port;
  g.RxRead = g.RxWrite = 0;
  g.RxFifoHead = g.RxFifoCount = 0;
  g.XoffHold = false;
  g.TxCount = 0;
  g.PortOpen = true;
  platform::SetBeforeWait(ComFlush);
}

void ComOpen(int16_t port) { ComOpen(port, platform::LineNameText(port)); }

void ComClose() {
  if (!g.PortOpen) return;
  Flush();
  g.PortOpen = false;
  platform::LineClose(g.Port);
}

void ComSetParams(int32_t speed, int data_bits, int parity, int stop_bits) {
  if (!g.PortOpen) return;
  ComSetBaud(speed);
  ComSetLineFormat(data_bits, parity, stop_bits);
}

void ComSetBaud(int32_t speed) {
  if (!g.PortOpen || speed <= 0) return;
  int32_t divisor = 115200 / speed;
  if (divisor == 0) return;
  platform::LineSetSpeed(g.Port, 115200 / divisor);
}

void ComSetLineFormat(int data_bits, int parity, int stop_bits) {
  if (!g.PortOpen) return;
  if (parity < 0 || parity > 2 || data_bits < 5 || data_bits > 8 || stop_bits < 1 ||
      stop_bits > 2) {
    return;
  }
  platform::LineSetFormat(g.Port, data_bits, parity, stop_bits);
}

void ComReceiveInterrupt() {
  if (g.PortOpen) ReceivePass();
}

bool ComCharReady() {
  if (g.PortOpen) {
    // Like the interrupt coming again while the UART still holds bytes. A pass that
    // found the line empty ends it: asking the line again at once would only cost
    // another system call for every piece of output. Bounded, so a flood of nothing
    // but XON/XOFF cannot keep the door in here.
    for (int pass = 0; pass < 4 * kRxRingSize; ++pass) {
      if (ReceivePass() || RingFull()) break;
    }
  }
  return g.RxRead != g.RxWrite;
}

uint8_t ComReadChar() {
  if (g.RxRead == g.RxWrite) ComReceiveInterrupt();
  if (g.RxRead == g.RxWrite) return 255;
  uint8_t c = g.RxRing[g.RxRead];
  g.RxRead = NextIndex(g.RxRead);
  return c;
}

void ComWriteChar(uint8_t c) { ComWrite(std::string_view(reinterpret_cast<const char*>(&c), 1)); }

void ComWrite(std::string_view s) {
  static std::string scratch;
  std::string_view out = CallerOutput(s, scratch);
  Gather(reinterpret_cast<const uint8_t*>(out.data()), static_cast<int>(out.size()));
}

void ComFlush() { Flush(); }

bool ComCarrier() {
  // A closed port has no line to carry anything: a remote session without a usable
  // port ends at its first key wait instead of talking to nobody.
  if (!g.PortOpen) return false;
  return platform::LineCarrier(g.Port);
}

bool ComPortOpen() { return g.PortOpen; }

void ComWaitInput(int max_ms) {
  Flush();
  if (g.PortOpen) {
    platform::LineWaitReadable(g.Port, max_ms);
  } else {
    platform::SleepMs(max_ms);
  }
}

void ResetComDriver() {
  ComClose();
  g = ComDriverState();
  ResetCallerCharset();
}

}  // namespace doorkit
