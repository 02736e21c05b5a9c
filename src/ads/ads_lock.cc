#include "ads/ads_lock.h"

#include <string>

#include "ads/temp_files.h"
#include "doorkit/console.h"
#include "doorkit/key_input.h"
#include "platform/dos_error.h"
#include "platform/lock_file.h"
#include "platform/program_end.h"

namespace ads {
namespace {

// Waiting looks again after this long at first and at most (milliseconds) when no
// news comes. A release wakes the waiters at once on a local file system; the looks
// only bound how late a waiter notices a release it was not told about (another
// machine's, or a holder's death).
constexpr int kFirstWaitMs = 1;
constexpr int kLongestWaitMs = 4;
// How often a waiting node looks at its caller's line and at the BBS's signals.
constexpr int kRoundMs = 50;
constexpr int kForeignNoticeMs = 10000;

struct AdsLockState {
  platform::LockFileOwner owner;
  bool held = false;
  bool exit_step_installed = false;
  bool in_the_way_told = false;  // the sysop knows which file is in the way
  int foreign_notice_ms = kForeignNoticeMs;
  int wait_limit_ms = 0;  // 0: none
  bool timed_out = false;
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

void TellInTheWay(const char* what) {
  AdsLockState& s = State();
  if (s.in_the_way_told) return;
  s.in_the_way_told = true;
  doorkit::SysopLine(std::string(kLockFileName) + " is in the way: " + what + " (" +
                     platform::LockFileNativePath(kLockFileName) + ")");
}

// Closes the waiter however the wait ends (the program may end in the middle).
struct WaiterGuard {
  platform::LockFileWaiter waiter;
  ~WaiterGuard() { platform::LockFileWaiterClose(waiter); }
};

}  // namespace

void InstallAdsLockExitStep() {
  AdsLockState& s = State();
  if (s.exit_step_installed) return;
  platform::InstallExitStep(AdsLockExitStep);
  s.exit_step_installed = true;
}

void AcquireAdsLock() {
  AdsLockState& s = State();
  InstallAdsLockExitStep();
  WaiterGuard g;
  int foreign_ms = 0;
  int waited_ms = 0;
  bool foreign_told = false;
  for (;;) {
    platform::LockFileWaitResult r = platform::LockFileTakeWithin(
        s.owner, g.waiter, kLockFileName, kRoundMs, kFirstWaitMs, kLongestWaitMs);
    if (r.error == 0) {
      s.held = true;
      s.in_the_way_told = false;
      return;
    }
    if (r.error != platform::kDosFileExists) platform::RunTimeError(r.error, kLockFileName);
    if (r.state == platform::LockFileState::kForeign) {
      foreign_ms += r.waited_ms;
      if (!foreign_told && foreign_ms >= s.foreign_notice_ms) {
        foreign_told = true;
        doorkit::SysopLine("Waiting for lock.rec, which another program holds");
      }
    } else {
      foreign_ms = 0;
    }
    if (r.state == platform::LockFileState::kInTheWay) {
      TellInTheWay("it can be neither tested nor removed");
    }
    doorkit::DoorEndIfCallOver();
    waited_ms += r.waited_ms;
    if (s.wait_limit_ms > 0 && waited_ms >= s.wait_limit_ms) {
      s.timed_out = true;
      platform::EndProgram(2);
    }
  }
}

void SetAdsLockWaitLimitMs(int ms) {
  State().wait_limit_ms = ms;
  State().timed_out = false;
}

bool AdsLockWaitTimedOut() { return State().timed_out; }

void ReleaseAdsLock() {
  AdsLockState& s = State();
  s.held = false;
  platform::LockFileDrop(s.owner, kLockFileName);
}

bool AdsLockHeld() { return State().held; }

void RemoveStaleAdsLock() {
  if (platform::LockFileClearLeftOvers(kLockFileName) == platform::LockFileState::kInTheWay) {
    TellInTheWay("it is left over and cannot be removed");
  }
}

void ResetAdsLockAfterFork() {
  AdsLockState& s = State();
  platform::LockFileForgetAfterFork(s.owner);
  s = AdsLockState{};
  // The rewrite files begun belong to the lock's holder.
  ForgetTempFiles();
}

void SetForeignLockNoticeMsForTest(int ms) { State().foreign_notice_ms = ms; }

}  // namespace ads
