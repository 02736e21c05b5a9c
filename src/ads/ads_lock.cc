#include "ads/ads_lock.h"

#include <algorithm>

#include "platform/dos_error.h"
#include "platform/lock_file.h"
#include "platform/program_end.h"

namespace ads {
namespace {

// Waiting sleeps this long at first and at most (milliseconds). A release wakes the
// waiters at once on a local file system; the sleep only bounds how late a waiter
// notices a release it was not told about (another machine's, or a holder's death).
constexpr int kFirstWaitMs = 1;
constexpr int kLongestWaitMs = 4;
// How long a node that just saw others waiting lets them go first.
constexpr int kCourtesyMs = 2;

struct AdsLockState {
  platform::LockFileOwner owner;
  bool held = false;
  bool exit_step_installed = false;
  bool waiters_seen = false;  // others were waiting when we last released
};

AdsLockState& State() {
  static AdsLockState s;
  return s;
}

// At every end of the program: give up the lock if held, and remove the private file.
void AdsLockExitStep() {
  AdsLockState& s = State();
  if (s.held) ReleaseAdsLock();
  platform::LockFileClose(s.owner);
  s.exit_step_installed = false;
}

}  // namespace

void AcquireAdsLock() {
  AdsLockState& s = State();
  if (!s.exit_step_installed) {
    platform::InstallExitStep(AdsLockExitStep);
    s.exit_step_installed = true;
  }
  if (s.waiters_seen) {
    // Others were waiting when we let go: let one of them in before trying again,
    // or a node doing many operations in a row would starve the rest.
    s.waiters_seen = false;
    if (platform::LockFileProbe(kLockFileName, 0) == platform::LockFileState::kFree) {
      platform::LockFileWaitForCreate(kLockFileName, kCourtesyMs);
    }
  }
  platform::LockFileWaiter waiter;
  int unknown_wait_ms = kFirstWaitMs;
  for (;;) {
    int e = platform::LockFileTake(s.owner, kLockFileName);
    if (e == 0) {
      platform::LockFileWaiterClose(waiter);
      s.held = true;
      return;
    }
    if (e != platform::kDosFileExists) {
      platform::LockFileWaiterClose(waiter);
      platform::RunTimeError(e, kLockFileName);
    }
    if (platform::LockFileWait(waiter, kLockFileName, kFirstWaitMs, kLongestWaitMs) ==
        platform::LockFileState::kUnknown) {
      // No locks on this file system: nothing tells a dead holder from a living one,
      // so wait for the holder to delete the file, as any node always did.
      platform::LockFileWaitForRemoval(kLockFileName, unknown_wait_ms);
      unknown_wait_ms = std::min(unknown_wait_ms * 2, kLongestWaitMs);
    }
  }
}

void ReleaseAdsLock() {
  AdsLockState& s = State();
  s.held = false;
  s.waiters_seen = platform::LockFileDrop(s.owner, kLockFileName);
}

bool AdsLockHeld() { return State().held; }

void RemoveStaleAdsLock() {
  platform::LockFileProbe(kLockFileName, 0);
  platform::LockFileSweep(kLockFileName);
}

void ResetAdsLockAfterFork() {
  AdsLockState& s = State();
  platform::LockFileForgetAfterFork(s.owner);
  s = AdsLockState{};
}

}  // namespace ads
