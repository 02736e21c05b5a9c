// Multitasker detection, time-slice release and tick pauses.
//
// On Linux no multitasker of the DOS kind is ever present; releasing a time slice is
// a short wait in the kernel, and the pauses are waits of n timer ticks (about 55 ms
// each) that release while they wait, measured on one of three clocks chosen by the
// host configuration's pause method.
#pragma once

#include <cstdint>

namespace hostbbs {

enum TaskerKindValue : uint8_t {
  kTaskerNone = 0,
  kTaskerDoubleDos = 1,
  kTaskerDesqview = 2,
  kTaskerWindowsStandard = 3,
  kTaskerWindowsEnhanced = 4,
  kTaskerOs2 = 5,
};

enum PauseMethodValue : uint8_t {
  kPauseBiosClock = 0,  // ticks since midnight, low word, difference modulo 65536
  kPauseDosClock = 1,   // hundredths of a second
  kPauseBiosTicks = 2,  // the 32-bit tick count
};

struct TaskerState {
  uint8_t TaskerKind = kTaskerNone;
  bool UseIdleCall = true;
  uint8_t ActivePauseMethod = kPauseDosClock;
  long Releases = 0;  // time slices given up so far (for tests and benchmarks)
};

TaskerState& Tasker();

void TaskerPause(int16_t ticks);

}  // namespace hostbbs
