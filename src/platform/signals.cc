#include "platform/signals.h"

#include <signal.h>
#include <unistd.h>

#include "platform/keyboard.h"
#include "platform/module_resets.h"
#include "platform/serial_line.h"

namespace platform {
namespace {

volatile sig_atomic_t g_hangup = 0;
volatile sig_atomic_t g_terminate = 0;

void OnHangup(int) { g_hangup = 1; }
void OnTerminate(int) { g_terminate = 1; }

// A crash must still give the sysop the terminal back.
void OnFatal(int sig) {
  KeyboardClose();
  LineRestoreTerminalsForSignal();
  static const char kReset[] = "\x1b[0m\x1b[?25h\x1b[?7h\r\n";
  ssize_t ignored = write(STDOUT_FILENO, kReset, sizeof kReset - 1);
  (void)ignored;
  signal(sig, SIG_DFL);
  raise(sig);
}

void Install(int sig, void (*handler)(int), int flags) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;
  sigaction(sig, &sa, nullptr);
}

}  // namespace

void InstallSignalHandlers() {
  Install(SIGHUP, OnHangup, SA_RESTART);
  Install(SIGTERM, OnTerminate, SA_RESTART);
  Install(SIGINT, OnTerminate, SA_RESTART);
  Install(SIGPIPE, SIG_IGN, 0);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) Install(sig, OnFatal, SA_RESETHAND);
}

bool HangupSeen() { return g_hangup != 0; }

bool HostHangupSeen() {
  if (!g_hangup) return false;
  // The terminal reports its hang-up before the kernel (or the shell that ran the
  // door) sends the signal; a SIGHUP this close to it is taken as its own.
  constexpr int64_t kSameHangupMs = 5000;
  int64_t since = KeyboardHungUpMs();
  if (since >= 0 && since < kSameHangupMs) {
    g_hangup = 0;
    return false;
  }
  return true;
}
bool TerminationRequested() { return g_terminate != 0; }
void ResetSignalsForTest() {
  g_hangup = 0;
  g_terminate = 0;
}
void RaiseHangupForTest() { g_hangup = 1; }
void RaiseTerminationForTest() { g_terminate = 1; }

}  // namespace platform
