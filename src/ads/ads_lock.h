// The AdsLock: one lock for all nodes sharing the ads directory, held while the file
// lock.rec exists. Every multi-step change of the shared ads files happens under it.
#pragma once

namespace ads {

constexpr const char* kLockFileName = "lock.rec";

// Returns when this node holds the lock. Waits as long as a living node holds it; a
// lock.rec whose holder died is removed and the lock taken.
void AcquireAdsLock();
// Deletes lock.rec (when it is this node's).
void ReleaseAdsLock();
bool AdsLockHeld();

// At start-up: removes a lock.rec that no living node holds, and files that dead
// nodes left while taking the lock.
void RemoveStaleAdsLock();

// Tests: forget this process's lock state (a forked child must not share its
// parent's), without touching any file.
void ResetAdsLockAfterFork();

}  // namespace ads
