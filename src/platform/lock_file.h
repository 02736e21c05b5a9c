// A lock file whose holder keeps an operating-system lock on it.
//
// The lock is held while a file of the agreed name exists, as with any lock file; the
// file is created under a private name, locked (an open-file-description lock on byte
// 0, which the kernel drops when the process dies), and only then linked under the
// agreed name, so there is no instant at which the name exists unlocked. That lets
// another process tell a lock left by a dead holder (nobody holds byte 0) from a live
// one, and remove it. A process keeps its private file, still locked, for its whole
// life and links it again for every acquisition.
//
// Waiters announce themselves with a shared lock on byte 1 of the holder's file, so
// the holder can see at release that others are waiting.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

struct LockFileOwner {
  int fd = -1;               // our private file, write lock on byte 0 held
  std::string private_path;  // its native path
  uint64_t dev = 0, ino = 0;
};

// Creates and locks this process's private file beside `lock_path` (once; later calls
// return at once). 0 or a DOS error code.
int LockFilePrepare(std::string_view lock_path, LockFileOwner& owner);

// Tries to put the lock under its name: 0 when this process now holds it, 80 when the
// name exists (someone else holds it, or a dead holder left it), else a DOS error.
int LockFileTake(LockFileOwner& owner, std::string_view lock_path);

// Removes the name when it is this process's file; a file of another process is left
// alone. Returns true when other processes were waiting for the lock.
bool LockFileDrop(LockFileOwner& owner, std::string_view lock_path);

// Removes the private file and drops its lock (at program end).
void LockFileClose(LockFileOwner& owner);

enum class LockFileState {
  kFree,          // no file of the name (any more)
  kLive,          // a living process holds it
  kStaleRemoved,  // it had no living holder and this call removed it
  kUnknown,       // the file system cannot lock, so nothing can be told
};

// Looks at the lock file. A file nobody holds is removed, but only by the one process
// that manages to lock that very file while it still has the name. When a living
// holder has it and `wait_ms` > 0, waits up to `wait_ms` for the name to change
// (wakes early when it does), announced as a waiter meanwhile.
LockFileState LockFileProbe(std::string_view lock_path, int wait_ms);

// A waiter that stays announced on the current holder's file between its tries.
struct LockFileWaiter {
  int fd = -1;  // open on the file the name had when last looked at
  uint64_t dev = 0, ino = 0;
};

// For a node that keeps trying: waits while a living holder keeps the file (sleeping
// `first_ms`, then twice as long each time up to `longest_ms`, and woken at once when
// the name is removed), announced as a waiter all along. Returns kLive when the name
// was removed, kFree when it is gone or another file has it, kStaleRemoved when the
// holder had died and this call removed the file, kUnknown without locks. Close the
// waiter when the lock is taken.
LockFileState LockFileWait(LockFileWaiter& waiter, std::string_view lock_path, int first_ms,
                           int longest_ms);
void LockFileWaiterClose(LockFileWaiter& waiter);

// Wait up to `max_ms` for a file of the name to appear, or to go.
void LockFileWaitForCreate(std::string_view lock_path, int max_ms);
void LockFileWaitForRemoval(std::string_view lock_path, int max_ms);

// Removes private files left by processes that died (their lock is gone).
void LockFileSweep(std::string_view lock_path);

// Forgets the owner and the directory watch without touching any file: for a child
// process after fork, whose inherited descriptors share the parent's locks.
void LockFileForgetAfterFork(LockFileOwner& owner);

}  // namespace platform
