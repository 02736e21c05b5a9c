#include "platform/lock_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/dos_error.h"
#include "platform/dos_path.h"
#include "platform/input_wait.h"
#include "platform/module_resets.h"

namespace platform {
namespace {

struct Names {
  std::string dir;   // native directory
  std::string name;  // last component, as given
  std::string full;  // dir + "/" + name
};

Names Split(std::string_view lock_path) {
  DirAndName p = SplitDirAndName(lock_path);
  return {p.dir, p.name, p.dir + "/" + p.name};
}

// A path of the same directory under another name (private files).
Names Sibling(const Names& n, const std::string& name) { return {n.dir, name, n.dir + "/" + name}; }

// A lock of `type` on the one byte at `start`.
struct flock ByteLock(short type, off_t start) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = 1;
  return fl;
}

int SetLock(int fd, short type, off_t start) {
  struct flock fl = ByteLock(type, start);
  return fcntl(fd, F_OFD_SETLK, &fl);
}

// True when another open holds a lock on byte `start` that excludes a lock of `type`.
bool LockedAgainst(int fd, short type, off_t start) {
  struct flock fl = ByteLock(type, start);
  return fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
}

bool SameFile(const struct stat& a, uint64_t dev, uint64_t ino) {
  return static_cast<uint64_t>(a.st_dev) == dev && static_cast<uint64_t>(a.st_ino) == ino;
}

// The name a private file gets: the lock's name, the process id and a serial.
std::string PrivateName(const std::string& name, int serial) {
  char buf[48];
  std::snprintf(buf, sizeof buf, ".%x.%x", static_cast<unsigned>(getpid()),
                static_cast<unsigned>(serial));
  return name + buf;
}

bool IsPrivateNameOf(const std::string& entry, const std::string& name) {
  if (entry.size() <= name.size() + 1 || entry.compare(0, name.size(), name) != 0) return false;
  if (entry[name.size()] != '.') return false;
  int dots = 0;
  for (size_t i = name.size(); i < entry.size(); ++i) {
    char c = entry[i];
    if (c == '.') {
      ++dots;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return dots == 2;
}

int64_t NowUs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void SleepUs(int64_t us) {
  BeforeWait();
  struct timespec ts {
    static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000
  };
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

// One directory watch per process, made once, that wakes waiters when the name is
// removed. Events queue up while nobody reads them, so the queue is emptied before a
// wait that must not take old news for new. Without inotify (or for changes made by
// another machine on a network file system) the timeouts alone end the waits.
constexpr uint32_t kGoneEvents = IN_DELETE | IN_MOVED_FROM;

struct Watch {
  int gone = -1;
  int dir_fd = -1;  // the directory, for the waiters' announcements
  std::string dir;
  bool failed = false;
};

// Waiters announce themselves with a shared lock on one byte of the directory, held
// for their whole wait; it outlives the holders' files, so every holder sees it. The
// byte's offset is the time the wait began, so the lock passes in order of arrival.
constexpr off_t kWaitersBase = 1;
// Turns: a holder that finds others waiting when it lets go may take the lock again
// at once, up to this many holds in a row or for this long; then it queues up behind
// them. Handing the lock on costs a waiter's wake-up, during which nobody holds it: a
// turn pays that once for many holds, and the queue gives every node its turns in
// order of arrival.
constexpr int kTurnHolds = 16;
constexpr int64_t kTurnUs = 2000;
// While a turn lasts the waiters leave the name to its holder for this long after each
// release; a holder that does not come back in time has lost its turn.
constexpr int64_t kTurnGapUs = 200;
// A waiter with others before it is not woken by every release: it looks this often
// whether it is next while the queue moves or a turn goes on, so that it is awake when
// the turn before it ends, and at the longest look-again time otherwise.
constexpr int64_t kBehindLookUs = 200;
constexpr int64_t kBehindBusyUs = 1000;  // the queue moved this recently: it moves
// A turn is marked by a shared lock on a byte far above every ticket, at the offset
// of the time it began, so that a marker left behind soon stops counting.
constexpr off_t kTurnBase = static_cast<off_t>(1) << 61;

Watch& TheWatch() {
  static Watch w;
  return w;
}

void CloseWatch() {
  Watch& w = TheWatch();
  if (w.gone >= 0) ::close(w.gone);
  if (w.dir_fd >= 0) ::close(w.dir_fd);
  w = Watch{};
}

// The directory's descriptor, for the waiters' announcements: opened once per directory.
void UseDir(const std::string& dir) {
  Watch& w = TheWatch();
  if (w.dir == dir) return;
  CloseWatch();
  w.dir = dir;
  w.dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// The watch on the directory of UseDir, made at the first wait: a process that never
// has to wait needs none (and its end need not wait to take one down). True when there
// is one.
bool ArmWatch() {
  Watch& w = TheWatch();
  if (w.gone >= 0 || w.failed) return w.gone >= 0;
  w.gone = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (w.gone >= 0 && inotify_add_watch(w.gone, w.dir.c_str(), kGoneEvents) < 0) {
    ::close(w.gone);
    w.gone = -1;
  }
  w.failed = w.gone < 0;
  return !w.failed;
}

// Reads what is queued on `fd`; true when an event on the name (or a lost event) is
// among it.
bool ReadEvents(int fd, const std::string& name) {
  alignas(struct inotify_event) char buf[4096];
  bool hit = false;
  for (;;) {
    ssize_t len = read(fd, buf, sizeof buf);
    if (len <= 0) return hit;
    for (char* q = buf; q < buf + len;) {
      auto* ev = reinterpret_cast<struct inotify_event*>(q);
      if ((ev->mask & IN_Q_OVERFLOW) || (ev->len > 0 && name == ev->name)) hit = true;
      q += sizeof(struct inotify_event) + ev->len;
    }
    // A buffer not filled means the queue is empty now.
    if (static_cast<size_t>(len) + sizeof(struct inotify_event) + NAME_MAX + 1 <= sizeof buf) {
      return hit;
    }
  }
}

// True when an event on the name ended the wait, false after `max_us` (or at once
// when there is no watch: then it only sleeps).
bool WaitForEvent(int fd, const Names& n, int64_t max_us) {
  if (max_us <= 0) return false;
  BeforeWait();
  if (fd < 0) {
    SleepUs(max_us);
    return false;
  }
  int64_t deadline = NowUs() + max_us;
  for (;;) {
    int64_t left = deadline - NowUs();
    if (left <= 0) return false;
    struct pollfd p = {fd, POLLIN, 0};
    struct timespec ts = {static_cast<time_t>(left / 1000000),
                          static_cast<long>(left % 1000000) * 1000};
    // A signal, the time up or an error: the caller looks at why.
    if (ppoll(&p, 1, &ts, nullptr) <= 0) return false;
    if (ReadEvents(fd, n.name)) return true;
  }
}

enum class Removal { kRemoved, kHeld, kGone, kForeign, kDenied, kUntestable };

// Removes the name when no process holds the lock of the file it names. Only one
// process at a time can pass that test on a given file, and only such a process
// removes the name, so a name that meanwhile went to a new file is never removed. A
// file without a second name is not this kind's and is kept when `keep_foreign`.
Removal RemoveIfUnheld(const Names& n, bool keep_foreign) {
  bool writable = true;
  int fd = ::open(n.full.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
    writable = false;
    fd = ::open(n.full.c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (fd < 0) return errno == ENOENT ? Removal::kGone : Removal::kUntestable;
  int dir_fd = -1;
  Removal out = Removal::kGone;
  auto finish = [&](Removal r) {
    ::close(fd);  // drops our locks on it
    if (dir_fd >= 0) ::close(dir_fd);
    return r;
  };
  if (writable) {
    if (SetLock(fd, F_WRLCK, 0) != 0) {
      return finish(errno == EAGAIN || errno == EACCES ? Removal::kHeld : Removal::kUntestable);
    }
  } else {
    // Without write access only a shared lock can be had, and two removers could hold
    // that at once; the directory's lock lets one of them go at a time. A remover
    // with write access is kept out by the shared lock itself.
    dir_fd = ::open(n.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool serialised = false;
    for (int tries = 0; dir_fd >= 0 && tries < 100; ++tries) {
      if (flock(dir_fd, LOCK_EX | LOCK_NB) == 0) {
        serialised = true;
        break;
      }
      if (errno != EWOULDBLOCK) break;
      SleepUs(1000);
    }
    if (dir_fd >= 0 && !serialised && errno == EWOULDBLOCK) return finish(Removal::kHeld);
    if (SetLock(fd, F_RDLCK, 0) != 0) {
      return finish(errno == EAGAIN || errno == EACCES ? Removal::kHeld : Removal::kUntestable);
    }
  }
  struct stat mine, named;
  if (fstat(fd, &mine) == 0 && stat(n.full.c_str(), &named) == 0 &&
      SameFile(named, mine.st_dev, mine.st_ino)) {
    if (keep_foreign && mine.st_nlink < 2) {
      out = Removal::kForeign;
    } else if (::unlink(n.full.c_str()) == 0) {
      out = Removal::kRemoved;
    } else {
      out = errno == ENOENT ? Removal::kGone : Removal::kDenied;
    }
  }
  return finish(out);
}

int64_t RealTimeUs() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// The announcement: taken at a waiter's first miss, given up when its wait ends.
void Announce(LockFileWaiter& w) {
  Watch& watch = TheWatch();
  if (w.ticket != 0 || watch.dir_fd < 0) return;
  int64_t t = RealTimeUs();
  // Failure only costs the order.
  if (SetLock(watch.dir_fd, F_RDLCK, kWaitersBase + t) == 0) w.ticket = t;
}

void Withdraw(LockFileWaiter& w) {
  if (w.ticket == 0) return;
  Watch& watch = TheWatch();
  if (watch.dir_fd >= 0) SetLock(watch.dir_fd, F_UNLCK, kWaitersBase + w.ticket);
  w.ticket = 0;
}

// The offset of a lock that another open holds on a byte of [start, start + len), or
// -1 when there is none.
off_t LockedInRange(off_t start, off_t len) {
  Watch& watch = TheWatch();
  if (watch.dir_fd < 0) return -1;
  struct flock fl = ByteLock(F_WRLCK, start);
  fl.l_len = len;  // 0: to the end
  if (fcntl(watch.dir_fd, F_OFD_GETLK, &fl) != 0 || fl.l_type == F_UNLCK) return -1;
  return fl.l_start;
}

// The ticket of one who announced its wait before this one (or, with `ticket` 0, of
// anyone waiting at all); 0 when there is none.
int64_t WaitingBefore(int64_t ticket) {
  off_t at = LockedInRange(kWaitersBase, ticket != 0 ? ticket : kTurnBase - kWaitersBase);
  return at < 0 ? 0 : at - kWaitersBase;
}

// Another process's turn, begun a moment ago.
bool TurnUnderWay() { return LockedInRange(kTurnBase + RealTimeUs() - kTurnUs, 0) >= 0; }

void MarkTurn(LockFileOwner& owner) {
  Watch& watch = TheWatch();
  if (owner.turn_marked || watch.dir_fd < 0) return;
  // Failure only costs the turn: the others may take the name at once.
  owner.turn_marked = SetLock(watch.dir_fd, F_RDLCK, kTurnBase + owner.turn_began_us) == 0;
}

void EndTurn(LockFileOwner& owner) {
  Watch& watch = TheWatch();
  if (owner.turn_marked && watch.dir_fd >= 0) {
    SetLock(watch.dir_fd, F_UNLCK, kTurnBase + owner.turn_began_us);
  }
  owner.turn_marked = false;
  owner.turn_holds = 0;
}

// Creates and locks this process's private file beside `lock_path` (once; later calls
// return at once). 0 or a DOS error code.
[[nodiscard]] int LockFilePrepare(std::string_view lock_path, LockFileOwner& owner) {
  if (owner.fd >= 0) return kDosOk;
  Names n = Split(lock_path);
  static int serial = 0;
  for (int tries = 0; tries < 1000; ++tries) {
    std::string path = n.dir + "/" + PrivateName(n.name, ++serial);
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;  // a dead process of the same id left it
      return DosErrorFromErrno(errno);
    }
    // Between the create and the lock a sweep of another process may take the new
    // file for a dead one and remove it; the checks below notice and start over.
    struct stat st, by_name;
    if (SetLock(fd, F_WRLCK, 0) != 0) {
      int err = errno;
      ::close(fd);
      if (err == EAGAIN || err == EACCES) continue;
      return kDosShareBufferExceeded;
    }
    if (fstat(fd, &st) != 0 || stat(path.c_str(), &by_name) != 0 ||
        !SameFile(by_name, st.st_dev, st.st_ino)) {
      ::close(fd);
      continue;
    }
    owner.fd = fd;
    owner.private_path = path;
    owner.dev = st.st_dev;
    owner.ino = st.st_ino;
    return kDosOk;
  }
  return kDosAccessDenied;
}

// Tries once to put the lock under its name: 0 when this process now holds it, 80 when
// the name exists, else a DOS error.
[[nodiscard]] int LockFileTake(LockFileOwner& owner, std::string_view lock_path) {
  Names n = Split(lock_path);
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (int e = LockFilePrepare(lock_path, owner)) return e;
    if (::link(owner.private_path.c_str(), n.full.c_str()) == 0) return kDosOk;
    int err = errno;
    // On a network file system a link whose reply was lost is retried and then
    // reports that the name exists: the waiter's first look at the file tells.
    if (err == EEXIST) return kDosFileExists;
    if (err != ENOENT) return DosErrorFromErrno(err);
    // Our private name is gone (removed by hand): make a new one.
    LockFileClose(owner);
  }
  return kDosFileNotFound;
}

// One call of LockFileTakeWithin: what its steps share.
struct Taking {
  LockFileOwner& owner;
  LockFileWaiter& w;
  std::string_view lock_path;
  Names n;
  int64_t start_us;
  int max_ms, first_ms, longest_ms;
  bool watching = false;  // the directory watch is made
  LockFileWaitResult r;
  int SpentMs() const { return static_cast<int>((NowUs() - start_us) / 1000); }
};

enum class TakeStep { kLink, kWait, kCheck, kDone };

// The call ends with `error` in the result.
TakeStep Done(Taking& t, int error) {
  t.r.error = error;
  return TakeStep::kDone;
}

// Our turn is over: queue up behind those waiting, or a node doing many operations
// in a row would starve the rest.
TakeStep QueueUpAfterTurn(Taking& t) {
  LockFileWaiter& w = t.w;
  t.owner.turn_over = false;
  t.watching = ArmWatch();
  if (t.watching) ReadEvents(TheWatch().gone, t.n.name);
  Announce(w);
  w.deferring = w.behind = w.ticket != 0;
  return w.deferring ? TakeStep::kWait : TakeStep::kLink;
}

// Tries the name; on a miss, announces the wait.
TakeStep TryLink(Taking& t) {
  LockFileWaiter& w = t.w;
  int e = LockFileTake(t.owner, t.lock_path);
  if (e != kDosFileExists) return Done(t, e);
  if (!t.watching && ArmWatch()) {
    // The first miss of this process: with the watch now made, try once more, so
    // that a release between the try and the watch is not missed.
    t.watching = true;
    return TakeStep::kLink;
  }
  if (w.ticket == 0) {
    EndTurn(t.owner);  // another has the lock: a turn of ours is over
    // Removals from before this wait are no news.
    if (t.watching) ReadEvents(TheWatch().gone, t.n.name);
    Announce(w);
  }
  return TakeStep::kWait;
}

// Others wait before us: no need to be woken by every release. Look now and then
// whether we are next, and when the one before us has not moved for the longest
// look-again time, try the name: no node waits on behind one that does not come.
TakeStep WaitBehindOthers(Taking& t, int left) {
  LockFileWaiter& w = t.w;
  bool soon = w.behind_us < kBehindBusyUs || TurnUnderWay();
  int64_t look = soon ? kBehindLookUs : static_cast<int64_t>(t.longest_ms) * 1000;
  int64_t slice = std::min<int64_t>(look, static_cast<int64_t>(left) * 1000);
  SleepUs(slice);
  w.behind_us += slice;
  if (t.watching) ReadEvents(TheWatch().gone, t.n.name);
  int64_t before = WaitingBefore(w.ticket);
  bool older = before != 0;
  if (before != w.behind_of) {
    w.behind_of = before;  // the queue moved
    w.behind_us = slice;
  }
  if (older && w.behind_us < static_cast<int64_t>(t.longest_ms) * 1000) return TakeStep::kWait;
  w.behind = false;
  w.behind_us = 0;
  w.behind_of = 0;
  w.wait_ms = t.first_ms;
  w.turn_gap = !older && TurnUnderWay();
  w.deferring = w.turn_gap;
  return w.deferring ? TakeStep::kWait : TakeStep::kLink;
}

// Waits for the name to go, for the next look, or for a turn's gap; the call ends
// with 80 when its time is up.
TakeStep WaitForNews(Taking& t) {
  LockFileWaiter& w = t.w;
  int left = t.max_ms - t.SpentMs();
  if (left <= 0) return Done(t, kDosFileExists);
  if (w.behind) return WaitBehindOthers(t, left);
  int64_t wait_us = w.turn_gap ? kTurnGapUs : static_cast<int64_t>(w.wait_ms) * 1000;
  if (WaitForEvent(t.watching ? TheWatch().gone : -1, t.n,
                   std::min(wait_us, static_cast<int64_t>(left) * 1000))) {
    // The name went. The holder that takes it next lives, as far as anyone can tell
    // without a call; a dead one is found when no news comes.
    w.wait_ms = t.first_ms;
    w.foreign = false;
    t.r.state = LockFileState::kLive;
    // Whoever has waited longest goes first, and a turn goes on while its holder
    // comes back at once.
    bool older = w.ticket != 0 && WaitingBefore(w.ticket) != 0;
    w.behind = older;
    w.turn_gap = !older && TurnUnderWay();
    w.deferring = older || w.turn_gap;
    return w.deferring ? TakeStep::kWait : TakeStep::kLink;
  }
  if (w.deferring) {
    w.deferring = false;
    w.turn_gap = false;
    return TakeStep::kLink;
  }
  w.wait_ms = std::min(w.wait_ms * 2, t.longest_ms);
  return TakeStep::kCheck;
}

// No news for a while: the holder may have died, or let go on another machine.
TakeStep CheckHolder(Taking& t) {
  LockFileWaiter& w = t.w;
  const Names& n = t.n;
  struct stat st;
  if (w.foreign) {
    if (stat(n.full.c_str(), &st) == 0 && SameFile(st, w.dev, w.ino)) {
      return TakeStep::kWait;  // only its maker removes it
    }
    w.foreign = false;
  }
  int fd = ::open(n.full.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return TakeStep::kLink;
    t.r.state = LockFileState::kInTheWay;
    return TakeStep::kWait;
  }
  bool known = fstat(fd, &st) == 0;
  bool live = known && LockedAgainst(fd, F_RDLCK, 0);
  ::close(fd);
  if (known && SameFile(st, t.owner.dev, t.owner.ino)) return Done(t, kDosOk);  // a lost reply
  if (live) {
    t.r.state = LockFileState::kLive;
    return TakeStep::kWait;
  }
  switch (RemoveIfUnheld(n, /*keep_foreign=*/true)) {
    case Removal::kRemoved:
      t.r.state = LockFileState::kStaleRemoved;
      return TakeStep::kLink;
    case Removal::kForeign:
      t.r.state = LockFileState::kForeign;
      w.foreign = known;
      w.dev = st.st_dev;
      w.ino = st.st_ino;
      return TakeStep::kWait;
    case Removal::kDenied:
    case Removal::kUntestable:
      t.r.state = LockFileState::kInTheWay;
      return TakeStep::kWait;
    case Removal::kHeld:
    case Removal::kGone:
      break;
  }
  return TakeStep::kLink;
}
}  // namespace

void LockFileDrop(LockFileOwner& owner, std::string_view lock_path) {
  owner.turn_over = false;
  if (owner.fd < 0) return;
  Names n = Split(lock_path);
  struct stat st;
  if (stat(n.full.c_str(), &st) != 0 || !SameFile(st, owner.dev, owner.ino)) return;
  UseDir(n.dir);
  if (WaitingBefore(0) == 0) {
    EndTurn(owner);  // nobody to take turns with
  } else {
    int64_t now = RealTimeUs();
    if (owner.turn_holds++ == 0) owner.turn_began_us = now;
    if (owner.turn_holds < kTurnHolds && now - owner.turn_began_us < kTurnUs) {
      // Before the name goes, so the woken waiters see it; not after a single hold,
      // which is what most nodes do, so that nobody waits for a node that is done.
      if (owner.turn_holds > 1) MarkTurn(owner);
    } else {
      EndTurn(owner);
      owner.turn_over = true;
    }
  }
  // Nobody else removes a name whose file we hold locked, so it is still ours here.
  ::unlink(n.full.c_str());
}

void LockFileClose(LockFileOwner& owner) {
  if (owner.fd < 0) return;
  ::unlink(owner.private_path.c_str());
  ::close(owner.fd);
  owner = LockFileOwner{};
}

LockFileWaitResult LockFileTakeWithin(LockFileOwner& owner, LockFileWaiter& w,
                                      std::string_view lock_path, int max_ms, int first_ms,
                                      int longest_ms) {
  Names n = Split(lock_path);
  int64_t start_us = NowUs();
  UseDir(n.dir);
  bool watching = TheWatch().gone >= 0;  // made at an earlier wait
  Taking t{owner, w, lock_path, n, start_us, max_ms, first_ms, longest_ms, watching, {}};
  if (w.wait_ms <= 0) w.wait_ms = first_ms;
  t.r.state = w.foreign ? LockFileState::kForeign : LockFileState::kLive;
  TakeStep step = owner.turn_over ? QueueUpAfterTurn(t) : TakeStep::kLink;
  for (;;) {
    switch (step) {
      case TakeStep::kLink:
        step = TryLink(t);
        break;
      case TakeStep::kWait:
        step = WaitForNews(t);
        break;
      case TakeStep::kCheck:
        step = CheckHolder(t);
        break;
      case TakeStep::kDone:
        if (t.r.error != kDosFileExists) LockFileWaiterClose(w);
        t.r.waited_ms = t.SpentMs();
        return t.r;
    }
  }
}

void LockFileWaiterClose(LockFileWaiter& w) {
  Withdraw(w);
  w = LockFileWaiter{};
}

LockFileState LockFileClearLeftOvers(std::string_view lock_path) {
  Names n = Split(lock_path);
  LockFileState state = LockFileState::kFree;
  switch (RemoveIfUnheld(n, /*keep_foreign=*/false)) {
    case Removal::kRemoved:
      state = LockFileState::kStaleRemoved;
      break;
    case Removal::kHeld:
      state = LockFileState::kLive;
      break;
    case Removal::kGone:
    case Removal::kForeign:
      break;
    case Removal::kDenied:
      state = LockFileState::kInTheWay;
      break;
    case Removal::kUntestable: {
      // Not even readable: a living holder of this kind would have given it a second
      // name, so a file with one name only is a left-over.
      struct stat st;
      if (lstat(n.full.c_str(), &st) == 0) {
        state = st.st_nlink < 2 && ::unlink(n.full.c_str()) == 0 ? LockFileState::kStaleRemoved
                                                                 : LockFileState::kInTheWay;
      }
      break;
    }
  }
  // The private files of processes that died.
  DIR* d = opendir(n.dir.c_str());
  if (d == nullptr) return state;
  while (dirent* e = readdir(d)) {
    std::string entry = e->d_name;
    if (IsPrivateNameOf(entry, n.name)) RemoveIfUnheld(Sibling(n, entry), false);
  }
  closedir(d);
  return state;
}

std::string LockFileNativePath(std::string_view lock_path) {
  Names n = Split(lock_path);
  char buf[PATH_MAX];
  if (realpath(n.dir.c_str(), buf) != nullptr) return std::string(buf) + "/" + n.name;
  return n.full;
}

void LockFileForgetAfterFork(LockFileOwner& owner) {
  if (owner.fd >= 0) ::close(owner.fd);
  owner = LockFileOwner{};
  CloseWatch();
}

void LockFileForgetWatch() { CloseWatch(); }

}  // namespace platform
