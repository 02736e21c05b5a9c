// The AdsLock: one lock for all nodes sharing the ads directory, held while the file
// lock.rec exists. Every multi-step change of the shared ads files happens under it.
#pragma once

#include <exception>

namespace ads {

constexpr const char* kLockFileName = "lock.rec";

// Returns when this node holds the lock. Waits as long as a living node holds it; a
// lock.rec whose holder died is removed and the lock taken. A lock.rec made by another
// program (the plain way: created, deleted when done) is waited for, never removed;
// after a while the sysop is told what the door waits for. A wait ends the program
// when the BBS asks the door to end or the caller's line loses its carrier, and when
// it has lasted longer than the wait limit (if one is set).
void AcquireAdsLock();
// A limit for every later wait for the lock, for programs that must not wait for ever
// (a sysop's command): a wait that lasts longer than `ms` ends the program (code 2),
// and AdsLockWaitTimedOut tells why. 0, as in the door, waits as long as it takes.
void SetAdsLockWaitLimitMs(int ms);
bool AdsLockWaitTimedOut();
// Deletes lock.rec (when it is this node's).
void ReleaseAdsLock();
bool AdsLockHeld();

// Holds the AdsLock for one scope: taken when made, given up when the scope is left,
// by its end, a return or a break, or earlier by Release. When the scope is left
// because the program ends (a ProgramEnd on its way to main), the lock stays held for
// the exit step that AcquireAdsLock installed: the rewrite files begun under it must
// go first, and the exit steps remove them before they give the lock up.
class AdsLockScope {
 public:
  AdsLockScope() : ends_in_flight_(std::uncaught_exceptions()) { AcquireAdsLock(); }
  ~AdsLockScope() {
    if (std::uncaught_exceptions() == ends_in_flight_) Release();
  }
  AdsLockScope(const AdsLockScope&) = delete;
  AdsLockScope& operator=(const AdsLockScope&) = delete;

  // Gives the lock up now (once; the end of the scope then leaves it alone).
  void Release() {
    if (!held_) return;
    held_ = false;
    ReleaseAdsLock();
  }

 private:
  int ends_in_flight_;  // exceptions already on their way when the scope began
  bool held_ = true;
};

// Installs the step that gives the lock up at program end (AcquireAdsLock does it
// too); once only.
void InstallAdsLockExitStep();

// At start-up: removes a lock.rec that no living node holds, and files that dead
// nodes left while taking the lock. One that cannot be removed is named on the
// sysop's screen.
void RemoveStaleAdsLock();

// Tests: forget this process's lock state (a forked child must not share its
// parent's), without touching any file.
void ResetAdsLockAfterFork();
// Tests: how long a wait for another program's lock.rec lasts before the sysop is
// told (10 s).
void SetForeignLockNoticeMsForTest(int ms);

}  // namespace ads
