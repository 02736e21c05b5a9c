/*
 * Owns the terminal that serves as keyboard and turns its bytes into PC key codes. The functions
 * share one state object: Drain reads without blocking and feeds the decoder, KeyWaiting looks at
 * the decoder's output queue, and ReadKey alternates between KeyWaiting and WaitForInput until a
 * byte is there. An unfinished sequence is timed from the last read, and the decoder settles it
 * when the time is up. End of input or a hang-up closes the keyboard but stays on record.
 */
#include "platform/keyboard.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/clock.h"
#include "platform/input_wait.h"
#include "platform/key_decoder.h"
#include "platform/module_resets.h"

namespace platform {
namespace {

// An escape sequence from a terminal arrives within a few milliseconds; a lone ESC
// that stays alone this long was the Esc key.
constexpr int kEscTimeoutMs = 40;

struct KeyboardState {
  int fd = -1;
  bool raw = false;
  // Filled by KeyboardOpen; SetRaw derives the raw mode from it, and closing or suspending
  // restores it.
  struct termios saved {};
  KeyDecoder decoder;
  int64_t pending_since = 0;
  bool hung_up = false;
  int64_t hung_up_at = 0;
  std::function<void()> idle_hook;
} g;

// Starts from the saved settings rather than the current ones, so changes made by a program run in
// between do not carry over. With ISIG off Ctrl-C arrives as byte 3 instead of raising a signal,
// and with ICRNL off Enter stays a CR.
void SetRaw() {
  struct termios t = g.saved;
  t.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  t.c_cflag |= CS8;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (tcsetattr(g.fd, TCSANOW, &t) == 0) g.raw = true;
}

void TerminalGone() {
  // Only the first notice sets the time, so the age of the hang-up keeps growing however often it
  // is seen again.
  if (!g.hung_up) {
    g.hung_up = true;
    g.hung_up_at = MonotonicMs();
  }
  KeyboardClose();
}

void Drain() {
  if (g.fd < 0) return;
  uint8_t buf[256];
  for (;;) {
    ssize_t n = ::read(g.fd, buf, sizeof buf);
    if (n > 0) {
      for (ssize_t i = 0; i < n; ++i) g.decoder.Feed(buf[i]);
      // Restarts with each read that leaves something unfinished, so the timeout counts from the
      // latest bytes, not from the ESC.
      if (g.decoder.HasPending()) g.pending_since = MonotonicMs();
      // A short read means the terminal has no more for now; a full buffer may have more behind
      // it.
      if (n < static_cast<ssize_t>(sizeof buf)) return;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;
    // End of input or a hung-up terminal: there is no keyboard any more.
    TerminalGone();
    return;
  }
}

void CheckEscTimeout() {
  if (g.decoder.HasPending() && MonotonicMs() - g.pending_since >= kEscTimeoutMs) {
    g.decoder.Timeout();
  }
}

}  // namespace

bool KeyboardOpen(int fd) {
  if (fd < 0 || !isatty(fd)) return false;
  if (tcgetattr(fd, &g.saved) != 0) return false;
  g.fd = fd;
  SetRaw();
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl | O_NONBLOCK);
  SetWaitFd(kWaitKeyboard, fd);
  return true;
}

void KeyboardClose() {
  if (g.fd < 0) return;
  if (g.raw) tcsetattr(g.fd, TCSANOW, &g.saved);
  int fl = fcntl(g.fd, F_GETFL);
  if (fl >= 0) fcntl(g.fd, F_SETFL, fl & ~O_NONBLOCK);
  g.raw = false;
  SetWaitFd(kWaitKeyboard, -1);
  g.fd = -1;
}

bool KeyboardPresent() { return g.fd >= 0; }
int KeyboardFd() { return g.fd; }

bool KeyboardHungUp() {
  if (g.fd >= 0) {
    struct pollfd p = {g.fd, POLLIN, 0};
    if (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) TerminalGone();
  }
  return g.hung_up;
}

int64_t KeyboardHungUpMs() {
  if (!KeyboardHungUp()) return -1;
  return MonotonicMs() - g.hung_up_at;
}

// Unlike KeyboardClose this keeps g.fd, so KeyboardResume knows which terminal to take back and
// KeyboardPresent stays true meanwhile.
void KeyboardSuspend() {
  if (g.fd < 0) return;
  if (g.raw) tcsetattr(g.fd, TCSANOW, &g.saved);
  int fl = fcntl(g.fd, F_GETFL);
  if (fl >= 0) fcntl(g.fd, F_SETFL, fl & ~O_NONBLOCK);
}

void KeyboardResume() {
  if (g.fd < 0) return;
  SetRaw();
  int fl = fcntl(g.fd, F_GETFL);
  if (fl >= 0) fcntl(g.fd, F_SETFL, fl | O_NONBLOCK);
}

bool KeyWaiting() {
  if (g.decoder.out.empty()) {
    Drain();
    CheckEscTimeout();
  }
  if (g.decoder.out.empty() && g.idle_hook) {
    auto hook = g.idle_hook;  // the hook may replace itself
    hook();
  }
  // Looked at afresh, since the hook may have injected keys.
  return !g.decoder.out.empty();
}

uint8_t ReadKey() {
  while (!KeyWaiting()) {
    // With the terminal gone, a pending ESC is still waited out because its timeout yields a key;
    // with nothing pending no key can come, and 0 is returned.
    if (g.fd < 0 && !g.decoder.HasPending()) return 0;
    WaitForInput(KeyboardPendingMs() >= 0 ? KeyboardPendingMs() : 100);
  }
  uint8_t c = g.decoder.out.front();
  g.decoder.out.pop_front();
  return c;
}

int KeyboardPendingMs() {
  if (!g.decoder.HasPending()) return -1;
  // 15 ms after the last read 25 are left; past 40 the result is 0, so the next wait ends at once.
  int64_t left = kEscTimeoutMs - (MonotonicMs() - g.pending_since);
  return left < 0 ? 0 : static_cast<int>(left);
}

void KeyboardInjectForTest(std::string_view terminal_bytes) {
  for (char c : terminal_bytes) g.decoder.Feed(static_cast<uint8_t>(c));
  if (g.decoder.HasPending()) g.pending_since = MonotonicMs();
}

void KeyboardIdleHookForTest(std::function<void()> hook) { g.idle_hook = std::move(hook); }

void KeyboardResetForTest() {
  KeyboardClose();
  g.decoder = KeyDecoder{};
  g.hung_up = false;
  g.idle_hook = nullptr;
}

}  // namespace platform
