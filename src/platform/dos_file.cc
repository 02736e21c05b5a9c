/*
 * Carries DOS-style file calls out with Linux system calls. A call on a handle checks that the
 * DosFile is open, asks the test hook, makes the system call and turns errno into a DOS code; a
 * call by name resolves its path with NativePath first. Reads and writes share CheckTransfer,
 * which asks the kernel about locks of other opens unless lockable_end or the range noted by
 * FileLockRegion already settles it. Nothing here sets enforce_locks or lockable_end, so the
 * caller does. A commit can run on a second thread, which shares only the descriptor and one heap
 * integer with the caller.
 */
#include "platform/dos_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/dos_error.h"
#include "platform/dos_path.h"

namespace platform {
namespace {

// The injected error for this operation, or 0 to go ahead. Callers return a non-zero result at
// once; FileClose alone still releases its descriptor first.
int Hook(FileOp op, const std::string& path) {
  FileHooks& h = FileHooksForTest();
  return h.fail ? h.fail(op, path) : 0;
}

// Reads errno, so it must come before any other call that could overwrite it.
int Err() { return DosErrorFromErrno(errno); }

int OpenFlags(FileAccess access) {
  switch (access) {
    case FileAccess::kRead:
      return O_RDONLY;
    case FileAccess::kWrite:
      return O_WRONLY;
    case FileAccess::kReadWrite:
      return O_RDWR;
  }
  // Reached only by a value outside the enumeration; without a default label the compiler can
  // still warn of an enumerator left out.
  return O_RDONLY;
}

// Fills `file` only on success and leaves enforce_locks and lockable_end as they were. `file` must
// not be open already, since its descriptor is overwritten without being closed.
int OpenNative(std::string_view dos_path, int flags, FileOp op, DosFile& file) {
  std::string path(dos_path);
  if (int e = Hook(op, path)) return e;
  if (path.empty()) return kDosFileNotFound;
  std::string native = NativePath(dos_path);
  int fd;
  do {
    // O_CLOEXEC keeps the descriptor out of programs started by exec. The mode matters only with
    // O_CREAT and is narrowed by the umask.
    fd = ::open(native.c_str(), flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // DOS says "path not found" when a directory on the way is missing.
    if (errno == ENOENT) {
      // For "/a/b/c.dat" this is "/a/b"; if that cannot be examined, the path is at fault and not
      // the name. A bare name gives "", which skips the test.
      std::string dir = native.substr(
          0, native.find_last_of('/') == std::string::npos ? 0 : native.find_last_of('/'));
      struct stat st;
      if (!dir.empty() && stat(dir.c_str(), &st) != 0) return kDosPathNotFound;
    }
    return Err();
  }
  struct stat st;
  // Linux lets a directory be opened read-only, so the open alone does not keep directories out.
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return kDosAccessDenied;
  }
  file.fd = fd;
  file.path = path;
  // A new open holds no locks, so a range noted for an earlier use of this DosFile no longer
  // applies.
  file.held_length = 0;
  return kDosOk;
}

// True when another open file description holds a lock overlapping the range.
bool LockedByOther(const DosFile& file, int64_t pos, size_t count) {
  // In struct flock a length of 0 means "to the end of the file", so an empty transfer must not
  // reach the query below.
  if (count == 0) return false;
  int64_t end = pos + static_cast<int64_t>(count);
  // With lockable_end 1000, 200 bytes at 900 are checked only up to 1000, and a transfer at 1000
  // or beyond needs no query.
  if (file.lockable_end > 0 && end > file.lockable_end) end = file.lockable_end;
  if (pos >= end) return false;
  // Locks are exclusive: where this open holds one, no other open holds any.
  if (file.held_length > 0 && pos >= file.held_offset &&
      end <= file.held_offset + file.held_length) {
    return false;
  }
  // The braces matter: open-file-description locks require l_pid to be 0.
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = pos;
  fl.l_len = static_cast<off_t>(end - pos);
  // Asks whether an exclusive lock could be placed, without placing it. The kernel sets l_type to
  // F_UNLCK if it could, and ignores locks of this same open. A failed query counts as unlocked.
  if (fcntl(file.fd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

// Calls `step` (one read or write of what is left, at `done` bytes in) until `count`
// bytes are moved, again after an interrupted call. A call that moves nothing is the
// end of the file for a read (what was read stands) and a full disk for a write.
template <typename Step>
int TransferAll(FileOp op, size_t count, size_t& done, Step step) {
  // The steps capture `done` by reference, so each call resumes where the last stopped: if 6 of 10
  // bytes went out, the next asks for 4 at offset 6. After an error `done` still tells how much
  // was moved.
  while (done < count) {
    ssize_t n = step();
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err();
    }
    if (n == 0) return op == FileOp::kWrite ? kDosDiskWriteError : kDosOk;
    done += static_cast<size_t>(n);
  }
  return kDosOk;
}

// What a read or write of `count` bytes at `at` (none: at the file's position) must
// pass before it is made: an open file, a position DOS could seek to, the test hook,
// and no other node's lock on the bytes.
int CheckTransfer(DosFile& file, FileOp op, std::optional<int64_t> at, size_t count) {
  if (!file.IsOpen()) return kDosInvalidHandle;
  if (at && *at < 0) return kDosAccessDenied;
  if (int e = Hook(op, file.path)) return e;
  if (!file.enforce_locks) return kDosOk;
  // Moving by 0 from the current position only reports it. A descriptor that cannot seek, such as
  // a pipe, gives -1 and skips the lock check.
  int64_t pos = at ? *at : static_cast<int64_t>(lseek(file.fd, 0, SEEK_CUR));
  if (pos >= 0 && LockedByOther(file, pos, count)) return kDosAccessDenied;
  return kDosOk;
}

}  // namespace

// One object for the whole process, built on the first call, so a test and the file calls see the
// same hook and counters.
FileHooks& FileHooksForTest() {
  static FileHooks hooks;
  return hooks;
}

int FileOpen(std::string_view dos_path, FileAccess access, DosFile& file) {
  return OpenNative(dos_path, OpenFlags(access), FileOp::kOpen, file);
}

int FileCreate(std::string_view dos_path, DosFile& file) {
  return OpenNative(dos_path, O_RDWR | O_CREAT | O_TRUNC, FileOp::kCreate, file);
}

int FileCreateNew(std::string_view dos_path, DosFile& file) {
  // An existing file under another spelling counts as existing.
  if (FileExistsAnyAttr(dos_path)) return kDosFileExists;
  // O_EXCL makes the kernel refuse a file that appeared after the check above, so two nodes cannot
  // both create it.
  return OpenNative(dos_path, O_RDWR | O_CREAT | O_EXCL, FileOp::kCreate, file);
}

int FileClose(DosFile& file) {
  if (!file.IsOpen()) return kDosInvalidHandle;
  file.held_length = 0;  // closing lets go every lock of this open
  // An injected failure still closes the descriptor, so a test of close errors leaks nothing.
  if (int e = Hook(FileOp::kClose, file.path)) {
    ::close(file.fd);
    file.fd = -1;
    return e;
  }
  int rc = ::close(file.fd);
  file.fd = -1;
  // Linux has released the descriptor even when close is interrupted. A retry could close an
  // unrelated file that got the same number since, so EINTR counts as success.
  return rc == 0 || errno == EINTR ? kDosOk : Err();
}

FileCloser::~FileCloser() {
  if (file_.IsOpen()) (void)FileClose(file_);  // see the header: nothing left to report to
}

// Makes one successful read and returns what it brought, unlike FileReadAt, which repeats until
// `count` bytes or the end of the file. `done` is 0 at the end.
int FileRead(DosFile& file, void* buf, size_t count, size_t& done) {
  done = 0;
  if (int e = CheckTransfer(file, FileOp::kRead, std::nullopt, count)) return e;
  ssize_t n;
  do {
    n = ::read(file.fd, buf, count);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return Err();
  done = static_cast<size_t>(n);
  ++FileHooksForTest().reads;
  return kDosOk;
}

// The lock check covers all `count` bytes before the first is written. If a later step fails,
// `done` and the file position keep what was already written.
int FileWrite(DosFile& file, const void* buf, size_t count, size_t& done) {
  done = 0;
  if (int e = CheckTransfer(file, FileOp::kWrite, std::nullopt, count)) return e;
  const char* p = static_cast<const char*>(buf);
  if (int e = TransferAll(FileOp::kWrite, count, done,
                          [&] { return ::write(file.fd, p + done, count - done); })) {
    return e;
  }
  // Counts calls of this function, not system calls: a write finished in two steps adds one.
  ++FileHooksForTest().writes;
  return kDosOk;
}

int FileReadAt(DosFile& file, int64_t pos, void* buf, size_t count, size_t& done) {
  done = 0;
  if (int e = CheckTransfer(file, FileOp::kRead, pos, count)) return e;
  char* p = static_cast<char*>(buf);
  if (int e = TransferAll(FileOp::kRead, count, done, [&] {
        // Buffer address, remaining length and file offset all advance with `done`; pread takes
        // the offset itself and leaves the file position alone.
        return ::pread(file.fd, p + done, count - done, static_cast<off_t>(pos + done));
      })) {
    return e;
  }
  ++FileHooksForTest().reads;
  return kDosOk;
}

int FileWriteAt(DosFile& file, int64_t pos, const void* buf, size_t count, size_t& done) {
  done = 0;
  if (int e = CheckTransfer(file, FileOp::kWrite, pos, count)) return e;
  const char* p = static_cast<const char*>(buf);
  if (int e = TransferAll(FileOp::kWrite, count, done, [&] {
        return ::pwrite(file.fd, p + done, count - done, static_cast<off_t>(pos + done));
      })) {
    return e;
  }
  ++FileHooksForTest().writes;
  return kDosOk;
}

// A position past the end is accepted and does not lengthen the file; only a later write there
// does.
int FileSeek(DosFile& file, int64_t pos) {
  if (!file.IsOpen()) return kDosInvalidHandle;
  if (int e = Hook(FileOp::kSeek, file.path)) return e;
  if (pos < 0) return kDosAccessDenied;
  return lseek(file.fd, static_cast<off_t>(pos), SEEK_SET) < 0 ? Err() : kDosOk;
}

int FileSize(DosFile& file, int64_t& size) {
  if (!file.IsOpen()) return kDosInvalidHandle;
  if (int e = Hook(FileOp::kSize, file.path)) return e;
  struct stat st;
  if (fstat(file.fd, &st) != 0) return Err();
  size = st.st_size;
  return kDosOk;
}

namespace {
// Also runs on the commit thread, where Err works because errno is separate for each thread.
int SyncFd(int fd) { return fsync(fd) == 0 ? kDosOk : Err(); }
}  // namespace

int FileCommit(DosFile& file) {
  if (!file.IsOpen()) return kDosInvalidHandle;
  if (int e = Hook(FileOp::kCommit, file.path)) return e;
  return SyncFd(file.fd);
}

// The join must come first: assigning over a std::thread that is still joinable ends the program,
// and replacing error_ would free the integer the old thread writes to.
PendingCommit& PendingCommit::operator=(PendingCommit&& other) noexcept {
  if (this != &other) {
    (void)Wait();  // a commit still under way is joined, not dropped
    sync_ = std::move(other.sync_);
    error_ = std::move(other.error_);
  }
  return *this;
}

// Destroying a joinable std::thread would end the program, so even an abandoned commit is waited
// for.
PendingCommit::~PendingCommit() { (void)Wait(); }

// After the first join the thread is no longer joinable, so later calls just read the stored
// result. error_ is null in a default-built or moved-from object, which gives 6.
int PendingCommit::Wait() {
  if (sync_.joinable()) sync_.join();
  return error_ ? *error_ : kDosInvalidHandle;
}

// The hook is asked here, on the caller's thread, so the commit thread never touches the hooks.
PendingCommit FileCommitBegin(DosFile& file) {
  PendingCommit c;
  c.error_ = std::make_unique<int>(kDosInvalidHandle);
  if (!file.IsOpen()) return c;
  if (int e = Hook(FileOp::kCommit, file.path)) {
    *c.error_ = e;
    return c;
  }
  try {
    // The integer lives on the heap so that its address holds when the PendingCommit is moved. The
    // descriptor is copied, so the thread does not depend on the DosFile object.
    c.sync_ = std::thread([error = c.error_.get(), fd = file.fd] { *error = SyncFd(fd); });
  } catch (const std::system_error&) {
    *c.error_ = SyncFd(file.fd);
  }
  return c;
}

int FileDelete(std::string_view dos_path) {
  std::string path(dos_path);
  if (int e = Hook(FileOp::kDelete, path)) return e;
  std::string native = NativePath(dos_path);
  struct stat st;
  // lstat looks at the name itself, so a symbolic link to a directory is not refused here and
  // unlink removes just the link.
  if (lstat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return kDosAccessDenied;
  return ::unlink(native.c_str()) == 0 ? kDosOk : Err();
}

int FileRename(std::string_view from, std::string_view to) {
  if (int e = Hook(FileOp::kRename, std::string(from))) return e;
  std::string src = NativePath(from);
  std::string dst = NativePath(to);
  // DOS refuses to rename onto an existing file.
  struct stat st;
  // Needed because POSIX rename silently replaces an existing file. Equal resolved paths are let
  // through, and renaming a file to itself succeeds without effect.
  if (lstat(dst.c_str(), &st) == 0 && dst != src) return kDosAccessDenied;
  return ::rename(src.c_str(), dst.c_str()) == 0 ? kDosOk : Err();
}

// An exclusive lock needs a descriptor open for writing; a read-only one fails with 36. Only the
// latest range is noted. An earlier one stays locked, and transfers there ask the kernel, which
// does not report this open's own locks.
int FileLockRegion(DosFile& file, int64_t offset, int64_t length) {
  if (!file.IsOpen()) return kDosInvalidHandle;
  if (int e = Hook(FileOp::kLock, file.path)) return e;
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = length;
  if (fcntl(file.fd, F_OFD_SETLK, &fl) == 0) {
    file.held_offset = offset;
    file.held_length = length;
    return kDosOk;
  }
  if (errno == EAGAIN || errno == EACCES) return kDosLockViolation;
  return kDosShareBufferExceeded;
}

int FileUnlockRegion(DosFile& file, int64_t offset, int64_t length) {
  if (!file.IsOpen()) return kDosInvalidHandle;
  if (int e = Hook(FileOp::kUnlock, file.path)) return e;
  // Whatever the outcome, this open may no longer hold all of the range it noted.
  if (file.held_length > 0 && offset < file.held_offset + file.held_length &&
      file.held_offset < offset + length) {
    // Dropping the note is always correct and costs only a query. With 100 to 149 held, unlocking
    // 140 to 159 clears it though the kernel still holds 100 to 139.
    file.held_length = 0;
  }
  struct flock fl {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = length;
  if (fcntl(file.fd, F_OFD_SETLK, &fl) == 0) return kDosOk;
  return errno == EAGAIN || errno == EACCES ? kDosLockViolation : kDosShareBufferExceeded;
}

// Packs local time as year since 1980, month and day, then hour, minute and half-seconds. 15 March
// 2024, 13:45:31 gives date 22639 (44, 3, 15) and time 28079 (13, 45, 15); the odd second is lost.
// With the date on top, later times compare greater.
uint32_t DosTimeFromUnix(int64_t unix_seconds) {
  time_t t = static_cast<time_t>(unix_seconds);
  struct tm tm {};
  localtime_r(&t, &tm);
  int year = tm.tm_year + 1900;
  if (year < 1980) return (1 << 5 | 1) << 16;  // 1 January 1980, the earliest DOS date
  uint32_t date = static_cast<uint32_t>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  uint32_t tod = static_cast<uint32_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  return (date << 16) | tod;
}

namespace {
// Undoes the packing: date 22639 gives 44 + 80 = 124, which struct tm counts from 1900 as 2024,
// and month 3 becomes 2 because tm_mon starts at 0.
int64_t UnixFromDosTime(uint32_t dos_time) {
  uint32_t date = dos_time >> 16;
  uint32_t tod = dos_time & 0xFFFF;
  struct tm tm {};
  tm.tm_year = static_cast<int>((date >> 9) + 80);
  tm.tm_mon = static_cast<int>(((date >> 5) & 15) - 1);
  tm.tm_mday = static_cast<int>(date & 31);
  tm.tm_hour = static_cast<int>(tod >> 11);
  tm.tm_min = static_cast<int>((tod >> 5) & 63);
  tm.tm_sec = static_cast<int>((tod & 31) * 2);
  // Lets mktime work out whether daylight saving applied on that date; 0 would put summer times
  // off by the shift.
  tm.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&tm));
}
}  // namespace

int FileGetTime(DosFile& file, uint32_t& dos_time) {
  if (!file.IsOpen()) return kDosInvalidHandle;
  if (int e = Hook(FileOp::kTime, file.path)) return e;
  struct stat st;
  if (fstat(file.fd, &st) != 0) return Err();
  dos_time = DosTimeFromUnix(st.st_mtime);
  return kDosOk;
}

int FileSetTime(DosFile& file, uint32_t dos_time) {
  if (!file.IsOpen()) return kDosInvalidHandle;
  if (int e = Hook(FileOp::kTime, file.path)) return e;
  struct timespec ts[2];
  // Sets the access time along with the modification time; FileGetTime reads back only the latter.
  ts[0].tv_sec = ts[1].tv_sec = static_cast<time_t>(UnixFromDosTime(dos_time));
  ts[0].tv_nsec = ts[1].tv_nsec = 0;
  return futimens(file.fd, ts) == 0 ? kDosOk : Err();
}

// Needs no open file and does not ask the test hook.
int FileGetTimeByName(std::string_view dos_path, uint32_t& dos_time) {
  struct stat st;
  if (stat(NativePath(dos_path).c_str(), &st) != 0) return Err();
  dos_time = DosTimeFromUnix(st.st_mtime);
  return kDosOk;
}

// Follows symbolic links, so a link with no target is not found. Of `attributes` only the
// directory bit is examined, and seconds_unchanged is not filled in.
int FindFile(std::string_view dos_path, uint8_t attributes, FoundFile& found) {
  // NativePath turns "" into ".", so without this test an empty name could match the current
  // directory.
  if (dos_path.empty()) return kDosFileNotFound;
  std::string native = NativePath(dos_path);
  struct stat st;
  if (stat(native.c_str(), &st) != 0) {
    return errno == ENOENT ? kDosFileNotFound : Err();
  }
  if (S_ISDIR(st.st_mode) && !(attributes & kAttrDirectory)) return kDosFileNotFound;
  size_t slash = native.find_last_of('/');
  // The resolved path already has the spelling on disk, so a search for "DOOR.SYS" can report
  // "door.sys".
  found.name = slash == std::string::npos ? native : native.substr(slash + 1);
  found.attributes = S_ISDIR(st.st_mode) ? kAttrDirectory : kAttrArchive;
  // Read-only here means that this process's real user may not write the file, whatever its mode
  // bits say for others.
  if (access(native.c_str(), W_OK) != 0 && !S_ISDIR(st.st_mode)) found.attributes |= kAttrReadOnly;
  if (!found.name.empty() && found.name[0] == '.') found.attributes |= kAttrHidden;
  found.size = st.st_size;
  found.dos_time = DosTimeFromUnix(st.st_mtime);
  return kDosOk;
}

// A directory that cannot be opened gives an empty list, just like one without plain files.
std::vector<FoundFile> ListFiles(std::string_view dos_dir) {
  std::vector<FoundFile> out;
  const std::string dir = dos_dir.empty() ? std::string(".") : NativePath(dos_dir);
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return out;
  // Read once, so that all ages count from the same moment; a file changed after it, or dated in
  // the future, gets a negative age.
  const time_t now = time(nullptr);
  while (const dirent* e = readdir(d)) {
    struct stat st;
    // Links are not followed, so they are left out, and so is an entry deleted since readdir
    // returned it.
    if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
      continue;
    }
    FoundFile f;
    f.name = e->d_name;
    f.attributes = kAttrArchive;
    f.size = st.st_size;
    f.dos_time = DosTimeFromUnix(st.st_mtime);
    f.seconds_unchanged = now - st.st_mtime;
    out.push_back(std::move(f));
  }
  closedir(d);
  return out;
}

// The mask omits kAttrDirectory, so a directory of that name does not count as an existing file.
bool FileExistsAnyAttr(std::string_view dos_path) {
  FoundFile f;
  return FindFile(dos_path, kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive, f) == kDosOk;
}

std::vector<bool> FilesExistAnyAttr(const std::vector<std::string>& dos_paths) {
  std::vector<std::string> natives = NativePaths(dos_paths);
  std::vector<bool> exist(natives.size(), false);
  for (size_t i = 0; i < natives.size(); ++i) {
    struct stat st;
    // Repeats the conditions of FindFile without the directory bit; a change to one must be made
    // in the other.
    exist[i] = !dos_paths[i].empty() && stat(natives[i].c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
  }
  return exist;
}

// Creates the last component only; its parent must exist. The umask narrows the mode.
int MakeDirectory(std::string_view dos_path) {
  return ::mkdir(NativePath(dos_path).c_str(), 0777) == 0 ? kDosOk : Err();
}

// Free blocks are counted in units of f_frsize: 1000 blocks of 4096 give 4096000 bytes. Both
// factors are widened first so the product is computed in 64 bits.
int DiskFreeBytes(std::string_view dos_dir, int64_t& bytes) {
  struct statvfs fs;
  if (::statvfs(NativePath(dos_dir).c_str(), &fs) != 0) return Err();
  // The blocks left to a program without the superuser's reserve.
  bytes = static_cast<int64_t>(fs.f_bavail) * static_cast<int64_t>(fs.f_frsize);
  return kDosOk;
}

}  // namespace platform
