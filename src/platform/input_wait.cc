/*
 * Suspends the program until a registered descriptor has input or a time limit passes.
 * WaitForInput first runs the hook and draws the screen, then cuts the limit to the keyboard's
 * pending deadline, so that a lone Esc is not held up by a long wait.
 */
#include "platform/input_wait.h"

#include <poll.h>

#include <cerrno>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/video.h"

namespace platform {
namespace {
int g_fds[kWaitSlots] = {-1, -1};
void (*g_before_wait)() = nullptr;
}  // namespace

void SetWaitFd(WaitSlot slot, int fd) { g_fds[slot] = fd; }

void SetBeforeWait(void (*hook)()) { g_before_wait = hook; }

void BeforeWait() {
  if (g_before_wait != nullptr) g_before_wait();
}

void WaitForInput(int max_ms) {
  BeforeWait();
  VideoFlush();
  int pending = KeyboardPendingMs();
  if (pending >= 0 && pending < max_ms) max_ms = pending;
  struct pollfd pfds[kWaitSlots];
  int n = 0;
  for (int fd : g_fds) {
    if (fd >= 0) pfds[n++] = {fd, POLLIN, 0};
  }
  if (FakeClockActive()) {
    int ready = n > 0 ? poll(pfds, static_cast<nfds_t>(n), 0) : 0;
    // Moves at least 1 ms, so a loop waiting with 0 still sees time pass.
    if (ready <= 0) FakeClockAdvanceMs(max_ms > 0 ? max_ms : 1);
    return;
  }
  int rc = poll(pfds, static_cast<nfds_t>(n), max_ms < 0 ? 0 : max_ms);
  // Keeps a caller's loop from spinning when poll itself fails.
  if (rc < 0 && errno != EINTR) SleepMs(max_ms);
}

}  // namespace platform
