#include "platform/lock_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/dos_error.h"
#include "platform/dos_path.h"

namespace platform {
namespace {

struct Names {
  std::string dir;   // native directory
  std::string name;  // last component, as given
  std::string full;  // dir + "/" + name
};

Names Split(std::string_view lock_path) {
  Names n;
  size_t sep = lock_path.find_last_of("\\/");
  if (sep == std::string_view::npos) {
    n.dir = ".";
    n.name = std::string(lock_path);
  } else {
    n.dir = NativePath(lock_path.substr(0, sep + 1));
    n.name = std::string(lock_path.substr(sep + 1));
  }
  n.full = n.dir + "/" + n.name;
  return n;
}

int SetLock(int fd, short type, off_t start, int cmd = F_OFD_SETLK) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = 1;
  return fcntl(fd, cmd, &fl);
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

// One directory watch per process, made when first needed; waits for the lock's
// name to change without polling. Without inotify (or for changes made by another
// machine on a network file system) the timeout alone ends the wait.
struct Watch {
  int fd = -1;
  std::string dir;
  uint32_t mask = 0;
  bool failed = false;
};

// Waiters are woken by a removal only; a node letting a waiter in first watches for
// the new file. Waking every waiter at every acquisition too would double the herd.
constexpr uint32_t kGoneEvents = IN_DELETE | IN_MOVED_FROM;
constexpr uint32_t kMadeEvents = IN_CREATE | IN_MOVED_TO;
Watch& TheWatch() {
  static Watch w;
  return w;
}

bool WatchDir(const std::string& dir, uint32_t mask) {
  Watch& w = TheWatch();
  if (w.failed) return false;
  if (w.fd >= 0 && w.dir == dir && w.mask == mask) return true;
  if (w.fd >= 0 && w.dir != dir) {
    ::close(w.fd);
    w.fd = -1;
  }
  if (w.fd < 0) w.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  // Adding the watch again replaces its mask.
  if (w.fd < 0 || inotify_add_watch(w.fd, dir.c_str(), mask) < 0) {
    if (w.fd >= 0) ::close(w.fd);
    w.fd = -1;
    w.failed = true;
    return false;
  }
  w.dir = dir;
  w.mask = mask;
  return true;
}

int64_t NowUs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void SleepUs(int64_t us) {
  struct timespec ts {
    static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000
  };
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

// True when an event on the name ended the wait, false after `max_ms`.
bool WaitForName(const Names& n, int max_ms, uint32_t mask) {
  if (max_ms <= 0) return false;
  if (!WatchDir(n.dir, mask)) {
    SleepUs(static_cast<int64_t>(max_ms) * 1000);
    return false;
  }
  int64_t deadline = NowUs() + static_cast<int64_t>(max_ms) * 1000;
  alignas(struct inotify_event) char buf[4096];
  for (;;) {
    int64_t left = deadline - NowUs();
    if (left <= 0) return false;
    struct pollfd p {
      TheWatch().fd, POLLIN, 0
    };
    int rc = poll(&p, 1, static_cast<int>((left + 999) / 1000));
    if (rc <= 0) {
      if (rc < 0 && errno == EINTR) continue;
      return false;
    }
    ssize_t len = read(TheWatch().fd, buf, sizeof buf);
    if (len <= 0) continue;
    for (char* q = buf; q < buf + len;) {
      auto* ev = reinterpret_cast<struct inotify_event*>(q);
      if ((ev->mask & IN_Q_OVERFLOW) || ((ev->mask & mask) && ev->len > 0 && n.name == ev->name)) {
        return true;
      }
      q += sizeof(struct inotify_event) + ev->len;
    }
  }
}

}  // namespace

int LockFilePrepare(std::string_view lock_path, LockFileOwner& owner) {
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

int LockFileTake(LockFileOwner& owner, std::string_view lock_path) {
  Names n = Split(lock_path);
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (int e = LockFilePrepare(lock_path, owner)) return e;
    if (::link(owner.private_path.c_str(), n.full.c_str()) == 0) return kDosOk;
    int err = errno;
    if (err == EEXIST) {
      // On a network file system a link whose reply was lost is retried and then
      // reports that the name exists: it may well be our own file.
      struct stat st;
      if (stat(n.full.c_str(), &st) == 0 && SameFile(st, owner.dev, owner.ino)) return kDosOk;
      return kDosFileExists;
    }
    if (err != ENOENT) return DosErrorFromErrno(err);
    // Our private name is gone (removed by hand): make a new one.
    LockFileClose(owner);
  }
  return kDosFileNotFound;
}

bool LockFileDrop(LockFileOwner& owner, std::string_view lock_path) {
  if (owner.fd < 0) return false;
  Names n = Split(lock_path);
  struct stat st;
  if (stat(n.full.c_str(), &st) != 0 || !SameFile(st, owner.dev, owner.ino)) return false;
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 1;
  fl.l_len = 1;
  bool waiters = fcntl(owner.fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
  // Nobody else removes a name whose file we hold locked, so it is still ours here.
  ::unlink(n.full.c_str());
  return waiters;
}

void LockFileClose(LockFileOwner& owner) {
  if (owner.fd < 0) return;
  ::unlink(owner.private_path.c_str());
  ::close(owner.fd);
  owner = LockFileOwner{};
}

LockFileState LockFileProbe(std::string_view lock_path, int wait_ms) {
  Names n = Split(lock_path);
  int fd = ::open(n.full.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0 && errno == EACCES) fd = ::open(n.full.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? LockFileState::kFree : LockFileState::kUnknown;
  LockFileState state;
  struct stat mine, named;
  if (SetLock(fd, F_WRLCK, 0) == 0) {
    // Nobody holds this file. Only one process can hold its lock at a time, and only
    // the one holding it removes the name, so two waiters never both remove it, and
    // a name that meanwhile went to a new file is left alone.
    if (fstat(fd, &mine) == 0 && stat(n.full.c_str(), &named) == 0 &&
        SameFile(named, mine.st_dev, mine.st_ino)) {
      ::unlink(n.full.c_str());
      state = LockFileState::kStaleRemoved;
    } else {
      state = LockFileState::kFree;
    }
  } else if (errno == EAGAIN || errno == EACCES) {
    state = LockFileState::kLive;
    if (wait_ms > 0) {
      SetLock(fd, F_RDLCK, 1);  // the announcement; failure only costs the holder's courtesy
      WaitForName(n, wait_ms, kGoneEvents);
    }
  } else {
    state = LockFileState::kUnknown;
  }
  ::close(fd);
  return state;
}

LockFileState LockFileWait(LockFileWaiter& w, std::string_view lock_path, int first_ms,
                           int longest_ms) {
  Names n = Split(lock_path);
  for (int wait_ms = first_ms;; wait_ms = std::min(wait_ms * 2, longest_ms)) {
    struct stat named;
    if (stat(n.full.c_str(), &named) != 0) {
      LockFileWaiterClose(w);
      return errno == ENOENT ? LockFileState::kFree : LockFileState::kUnknown;
    }
    if (w.fd >= 0 && !SameFile(named, w.dev, w.ino)) {
      LockFileWaiterClose(w);
      return LockFileState::kFree;  // another node's turn came and went: try again
    }
    if (w.fd < 0) {
      w.fd = ::open(n.full.c_str(), O_RDWR | O_CLOEXEC);
      if (w.fd < 0) return errno == ENOENT ? LockFileState::kFree : LockFileState::kUnknown;
      struct stat mine;
      if (fstat(w.fd, &mine) != 0) {
        LockFileWaiterClose(w);
        return LockFileState::kUnknown;
      }
      w.dev = mine.st_dev;
      w.ino = mine.st_ino;
      SetLock(w.fd, F_RDLCK, 1);  // the announcement
    }
    if (SetLock(w.fd, F_WRLCK, 0) == 0) {
      // Nobody holds it: the same rule as in LockFileProbe decides who removes it.
      LockFileState state = LockFileState::kFree;
      if (stat(n.full.c_str(), &named) == 0 && SameFile(named, w.dev, w.ino)) {
        ::unlink(n.full.c_str());
        state = LockFileState::kStaleRemoved;
      }
      LockFileWaiterClose(w);
      return state;
    }
    if (errno != EAGAIN && errno != EACCES) {
      LockFileWaiterClose(w);
      return LockFileState::kUnknown;
    }
    // A removal wakes us at once; after a timeout only the checks above are repeated
    // (a holder that died leaves no event behind).
    if (WaitForName(n, wait_ms, kGoneEvents)) return LockFileState::kLive;
  }
}

void LockFileWaiterClose(LockFileWaiter& w) {
  if (w.fd >= 0) ::close(w.fd);
  w = LockFileWaiter{};
}

void LockFileWaitForCreate(std::string_view lock_path, int max_ms) {
  WaitForName(Split(lock_path), max_ms, kMadeEvents);
}

void LockFileWaitForRemoval(std::string_view lock_path, int max_ms) {
  WaitForName(Split(lock_path), max_ms, kGoneEvents);
}

void LockFileSweep(std::string_view lock_path) {
  Names n = Split(lock_path);
  DIR* d = opendir(n.dir.c_str());
  if (d == nullptr) return;
  while (dirent* e = readdir(d)) {
    std::string entry = e->d_name;
    if (!IsPrivateNameOf(entry, n.name)) continue;
    std::string path = n.dir + "/" + entry;
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat mine, named;
    if (SetLock(fd, F_WRLCK, 0) == 0 && fstat(fd, &mine) == 0 && stat(path.c_str(), &named) == 0 &&
        SameFile(named, mine.st_dev, mine.st_ino)) {
      ::unlink(path.c_str());
    }
    ::close(fd);
  }
  closedir(d);
}

void LockFileForgetAfterFork(LockFileOwner& owner) {
  if (owner.fd >= 0) ::close(owner.fd);
  owner = LockFileOwner{};
  Watch& w = TheWatch();
  if (w.fd >= 0) ::close(w.fd);
  w = Watch{};
}

}  // namespace platform
