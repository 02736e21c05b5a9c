#include "doorkit/key_input.h"

#include "doorkit/console.h"
#include "doorkit/door_session.h"
#include "doorkit/hot_keys.h"
#include "doorkit/module_resets.h"
#include "doorkit/serial_driver.h"
#include "doorkit/session_clock.h"
#include "doorkit/status_line.h"
#include "platform/clock.h"
#include "platform/input_wait.h"
#include "platform/key_decoder.h"
#include "platform/keyboard.h"
#include "platform/program_end.h"
#include "platform/signals.h"

namespace doorkit {
namespace {

constexpr const char* kCarrierLost = "Loss of Carrier Detected!  Returning to BBS!";

// How long one idle pass sleeps in the kernel when nothing arrives. Input ends the
// sleep at once; the watchdogs only need about one look a second.
constexpr int kIdleWaitMs = 500;

// An escape sequence from the caller may come in pieces (a slow modem, a network
// that splits it): a lone ESC counts as the Esc key only after this long.
constexpr int kCallerEscTimeoutMs = 300;

struct CallerKeys {
  platform::CallerKeyDecoder decoder;
  int64_t last_byte = 0;  // when the decoder last got a byte
} g_caller;

// Milliseconds until an unfinished sequence from the caller times out; -1 for none.
int CallerPendingMs() {
  if (!g_caller.decoder.HasPending()) return -1;
  int64_t left = kCallerEscTimeoutMs - (platform::MonotonicMs() - g_caller.last_byte);
  return left < 0 ? 0 : static_cast<int>(left);
}

// The sysop's terminal has gone away (its window or ssh closed): a local session has
// nobody left and ends; a remote one goes on serving the caller, headless.
void CheckLocalHangup() {
  if (platform::KeyboardHungUp() || platform::HangupSeen()) platform::EndProgram(0);
}

[[noreturn]] void EndWithMessage(const char* message, bool pause) {
  DoorGotoXY(1, 23);
  DoorSetColor(14, 0);
  DoorWriteLn("");
  DoorWriteLn(message);
  if (pause) platform::SleepMs(1000);
  platform::EndProgram(0);
}

// A BBS that wants its node back sends SIGTERM; the door then ends as after F9.
void CheckTermination() {
  if (platform::TerminationRequested()) platform::EndProgram(0);
}

// A key wait with no key for this many periods of more than 60 seconds ends the call.
constexpr int kIdlePeriodsAllowed = 3;

void Watchdog(IdlePeriods& idle) {
  CheckTermination();
  if (idle.PeriodOver()) {
    DoorStatusLine(false);
    idle.StartNext();
    if (idle.passed >= kIdlePeriodsAllowed) {
      EndWithMessage("Keyboard input time has expired!", true);
    }
  }
  if (DoorTimeLeft() < 1) EndWithMessage("Sorry, your time has expired!", true);
}

}  // namespace

bool CallerKeyWaiting() {
  platform::CallerKeyDecoder& d = g_caller.decoder;
  for (int i = 0; d.out.empty() && i < kRxRingSize && ComCharReady(); ++i) {
    d.Feed(ComReadChar());
    g_caller.last_byte = platform::MonotonicMs();
  }
  if (d.out.empty() && d.HasPending() &&
      platform::MonotonicMs() - g_caller.last_byte >= kCallerEscTimeoutMs) {
    d.Timeout();
  }
  return !d.out.empty();
}

uint8_t CallerKey() {
  if (g_caller.decoder.out.empty()) return 0;
  uint8_t c = g_caller.decoder.out.front();
  g_caller.decoder.out.pop_front();
  return c;
}

void ResetCallerKeys() { g_caller = CallerKeys(); }

namespace {
void DoorReleaseSlice() {
  int pending = CallerPendingMs();
  platform::WaitForInput(pending >= 0 && pending < kIdleWaitMs ? pending : kIdleWaitMs);
}
}  // namespace

bool LocalKeyWaiting() { return platform::KeyWaiting(); }

uint8_t DoorGetKey() {
  for (;;) {
    IdlePeriods idle;
    DoorStatusLine(false);
    if (Session().BaudRate != 0) {
      if (!ComCarrier()) EndWithMessage(kCarrierLost, false);
      while (!LocalKeyWaiting() && !CallerKeyWaiting()) {
        // A line that has hung up is noticed during the wait too: on Linux the BBS
        // and the line itself tell us at once, and the node should not stay taken.
        if (!ComCarrier()) EndWithMessage(kCarrierLost, false);
        Watchdog(idle);
        DoorReleaseSlice();
      }
      if (!LocalKeyWaiting()) return CallerKey();
    } else {
      while (!LocalKeyWaiting()) {
        CheckLocalHangup();
        Watchdog(idle);
        DoorReleaseSlice();
      }
    }
    uint8_t c = DoorLocalKey();
    if (c != 0) return c;
  }
}

void DoorEndIfCallOver() {
  CheckTermination();
  if (Session().BaudRate != 0 && !ComCarrier()) {
    EndWithMessage(kCarrierLost, false);
  }
}

uint8_t DoorLocalKey() {
  uint8_t c = platform::ReadKey();
  if (c != 0) return c;
  DoorHotKey(platform::ReadKey());  // 0 announces an extended key: its scan code follows
  return 0;
}

}  // namespace doorkit
