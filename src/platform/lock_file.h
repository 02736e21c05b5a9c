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
// A file under the agreed name that another program made the plain way (an exclusive
// create, deleted when done) has no second name: such a file is never removed while
// waiting, only waited for. Ours always has two names while its holder lives, and
// keeps them when the holder dies.
//
// Waiters announce themselves with a shared lock on a byte of the directory, so a
// holder can see at release that others are waiting, and the waiters can see who came
// first. The lock passes in turns: a holder that others wait for may take it again at
// once for a few holds (a turn, which it marks on another byte of the directory), then
// it queues up behind them and the longest waiter has the next turn.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

struct LockFileOwner {
  int fd = -1;               // our private file, write lock on byte 0 held
  std::string private_path;  // its native path
  uint64_t dev = 0, ino = 0;
  int turn_holds = 0;         // holds of this turn (others waited at each release)
  int64_t turn_began_us = 0;  // when it began (real time)
  bool turn_marked = false;   // the others can see the turn
  bool turn_over = false;     // the last release ended it: queue up behind the others
};

// Removes the name when it is this process's file; a file of another process is left
// alone. Notes whether other processes were waiting for the lock.
void LockFileDrop(LockFileOwner& owner, std::string_view lock_path);

// Removes the private file and drops its lock (at program end).
void LockFileClose(LockFileOwner& owner);

enum class LockFileState {
  kFree,          // no file of the name (any more)
  kLive,          // a living process holds it
  kStaleRemoved,  // its holder had died and this call removed it
  kForeign,       // made by another program, which deletes it when done
  kInTheWay,      // cannot be tested (no access to it), or left over and cannot be removed
};

// A waiter: announced to the holders for as long as it waits.
struct LockFileWaiter {
  int64_t ticket = 0;      // when the announced wait began (0: not announced)
  bool deferring = false;  // letting one who has waited longer go first, or a turn go on
  bool turn_gap = false;   // waiting for a turn's holder to come back
  bool behind = false;     // others have waited longer
  int64_t behind_of = 0;   // the one it last saw before it
  int64_t behind_us = 0;   // behind that one for this long
  int wait_ms = 0;         // how long the next wait without news may last
  bool foreign = false;    // the name's file is another program's: this one
  uint64_t dev = 0, ino = 0;
};

struct LockFileWaitResult {
  int error = 0;  // 0: the lock is held; 80: still taken by another; else a DOS error
  LockFileState state = LockFileState::kFree;  // with 80: what holds the name
  int waited_ms = 0;                           // time spent in this call
};

// The waits run on the real monotonic clock, not the clock seam: the holder is another
// process, which no fake clock moves, so a faked wait would run out before the holder
// could let go. The waiter's ticket is real time because it is a byte offset that
// waiters in other processes compare theirs against.
//
// Takes the lock, waiting for up to about `max_ms` while another holds it: woken at
// once when the name is removed, looking again after `first_ms`, then twice as long
// each time up to `longest_ms` (a holder that dies, or one on another machine, sends
// no event). A file a dead holder left is removed; any other is waited for. The
// longest waiter goes first, once another's turn is over; the others look now and
// then whether they are next, and try the name after `longest_ms` at the latest, so
// a waiter that does not come holds nobody up for long. After a release that ended a
// turn, this process queues up behind those waiting. Call again after 80; close the
// waiter when done.
[[nodiscard]] LockFileWaitResult LockFileTakeWithin(LockFileOwner& owner, LockFileWaiter& waiter,
                                                    std::string_view lock_path, int max_ms,
                                                    int first_ms, int longest_ms);
void LockFileWaiterClose(LockFileWaiter& waiter);

// At start-up: keeps a file that a living holder has and removes any other, with the
// private files that dead holders left. kLive, kFree (nothing was there),
// kStaleRemoved, or kInTheWay when a file could not be removed.
[[nodiscard]] LockFileState LockFileClearLeftOvers(std::string_view lock_path);

// The native path of the lock file, for messages.
[[nodiscard]] std::string LockFileNativePath(std::string_view lock_path);

// Forgets the owner and the directory watch without touching any file: for a child
// process after fork, whose inherited descriptors share the parent's locks.
void LockFileForgetAfterFork(LockFileOwner& owner);

}  // namespace platform
