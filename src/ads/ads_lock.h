// The AdsLock: one lock for all nodes sharing the ads directory, held while the file
// lock.rec exists. Every multi-step change of the shared ads files happens under it.
#pragma once

namespace ads {

constexpr const char* kLockFileName = "lock.rec";

// Returns when this node holds the lock. Waits as long as a living node holds it; a
// lock.rec whose holder died is removed and the lock taken. A lock.rec made by another
// program (the plain way: created, deleted when done) is waited for, never removed;
// after a while the sysop is told what the door waits for. A wait ends the program
// when the BBS asks the door to end or the caller's line loses its carrier.
void AcquireAdsLock();
// Deletes lock.rec (when it is this node's).
void ReleaseAdsLock();
bool AdsLockHeld();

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
