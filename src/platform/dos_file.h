// Files as DOS offered them: handles, error codes, sharing, region locks, search.
//
// Every call returns a DOS error code (0 = success) and never throws. Paths are DOS
// paths (see dos_path.h). Region locks are open-file-description locks, so they
// belong to one open of a file, as DOS locks belong to one handle, and they are seen
// by every other process. Reads and writes of a file opened with `enforce_locks`
// fail with 5 (access denied) while another open holds a lock on the bytes touched,
// which is how SHARE behaved and what the retry logic above this layer expects.
// That check costs a system call per transfer, so it is skipped where no other open
// can hold a lock: bytes at or past `lockable_end` (when the file's users agree to
// lock nothing there) and bytes inside the range this open holds locked itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace platform {

enum class FileAccess { kRead, kWrite, kReadWrite };

struct DosFile {
  int fd = -1;
  std::string path;  // the DOS path the file was opened with, for messages
  bool enforce_locks = false;
  int64_t lockable_end = 0;  // 0: other opens may lock any byte
  int64_t held_offset = 0;   // the range this open holds locked; length 0: none
  int64_t held_length = 0;
  bool IsOpen() const { return fd >= 0; }
};

// Closes the file when the scope ends with it still open, so that a program end
// thrown on the way (a run-time error on a read) leaves no open file behind. Code
// that cares about the close's result closes explicitly first; this close reports
// nothing, the program is already ending or the error was already returned.
class FileCloser {
 public:
  explicit FileCloser(DosFile& file) : file_(file) {}
  ~FileCloser();
  FileCloser(const FileCloser&) = delete;
  FileCloser& operator=(const FileCloser&) = delete;

 private:
  DosFile& file_;
};

// Opens an existing file.
[[nodiscard]] int FileOpen(std::string_view dos_path, FileAccess access, DosFile& file);
// Creates a file (truncating an existing one), open for reading and writing.
[[nodiscard]] int FileCreate(std::string_view dos_path, DosFile& file);
// Creates a file that must not exist yet (80 when it does).
[[nodiscard]] int FileCreateNew(std::string_view dos_path, DosFile& file);
[[nodiscard]] int FileClose(DosFile& file);

// Reads or writes at the current position; `done` receives the bytes moved. A short
// read at the end of the file is not an error.
[[nodiscard]] int FileRead(DosFile& file, void* buf, size_t count, size_t& done);
[[nodiscard]] int FileWrite(DosFile& file, const void* buf, size_t count, size_t& done);
// Positioned forms; the current position is left alone.
[[nodiscard]] int FileReadAt(DosFile& file, int64_t pos, void* buf, size_t count, size_t& done);
[[nodiscard]] int FileWriteAt(DosFile& file, int64_t pos, const void* buf, size_t count,
                              size_t& done);

[[nodiscard]] int FileSeek(DosFile& file, int64_t pos);
[[nodiscard]] int FileSize(DosFile& file, int64_t& size);
// Writes the file's data and directory entry to disk.
[[nodiscard]] int FileCommit(DosFile& file);
// A commit begun on a thread of its own (FileCommitBegin), so that the disk works on a
// file while the program writes the next one, and a file system serves syncs that wait
// together with one flush of the disk's cache. The thread touches nothing but the
// file's descriptor, which must stay open until Wait, or the end of the object, has
// joined it.
class PendingCommit {
 public:
  PendingCommit() = default;
  PendingCommit(PendingCommit&& other) noexcept = default;
  PendingCommit& operator=(PendingCommit&& other) noexcept;
  ~PendingCommit();
  PendingCommit(const PendingCommit&) = delete;
  PendingCommit& operator=(const PendingCommit&) = delete;

  // 0 once the file is on disk, else the DOS error of its commit (6 when none was
  // begun). Later calls return the same.
  [[nodiscard]] int Wait();

 private:
  friend PendingCommit FileCommitBegin(DosFile& file);
  std::thread sync_;
  std::unique_ptr<int> error_;  // written by the thread, read after the join
};
// Begins FileCommit of `file`; where no thread can be had, the commit runs here.
[[nodiscard]] PendingCommit FileCommitBegin(DosFile& file);

[[nodiscard]] int FileDelete(std::string_view dos_path);
[[nodiscard]] int FileRename(std::string_view from, std::string_view to);

// Region locks (non-blocking). 33 when another open holds an overlapping lock;
// 36 when the file system cannot lock at all.
[[nodiscard]] int FileLockRegion(DosFile& file, int64_t offset, int64_t length);
[[nodiscard]] int FileUnlockRegion(DosFile& file, int64_t offset, int64_t length);

// DOS packed date and time: date in the high 16 bits, time (2-second steps) low.
[[nodiscard]] int FileGetTime(DosFile& file, uint32_t& dos_time);
[[nodiscard]] int FileSetTime(DosFile& file, uint32_t dos_time);
[[nodiscard]] int FileGetTimeByName(std::string_view dos_path, uint32_t& dos_time);

enum : uint8_t {
  kAttrReadOnly = 0x01,
  kAttrHidden = 0x02,
  kAttrSystem = 0x04,
  kAttrDirectory = 0x10,
  kAttrArchive = 0x20,
};

struct FoundFile {
  std::string name;  // the name on disk
  uint8_t attributes = 0;
  int64_t size = 0;
  uint32_t dos_time = 0;
  int64_t seconds_unchanged = 0;  // since its last change, when it was found
};

// Searches for exactly one name (no wildcards), ignoring letter case. Files with any
// of the attributes are found; directories only when `attributes` asks for them.
[[nodiscard]] int FindFile(std::string_view dos_path, uint8_t attributes, FoundFile& found);
[[nodiscard]] bool FileExistsAnyAttr(std::string_view dos_path);
// The plain files of the directory `dos_dir` ("" for the current one), in no order.
[[nodiscard]] std::vector<FoundFile> ListFiles(std::string_view dos_dir);
// FileExistsAnyAttr of each of `dos_paths`, in order, with one look at each directory.
[[nodiscard]] std::vector<bool> FilesExistAnyAttr(const std::vector<std::string>& dos_paths);

[[nodiscard]] int MakeDirectory(std::string_view dos_path);

// The bytes that this program may still write on the disk that holds `dos_dir` (DOS's
// free disk space, asked of a directory rather than a drive).
[[nodiscard]] int DiskFreeBytes(std::string_view dos_dir, int64_t& bytes);

// Test seam: counts every transfer and can make chosen calls fail.
enum class FileOp {
  kOpen,
  kCreate,
  kRead,
  kWrite,
  kSeek,
  kClose,
  kDelete,
  kRename,
  kCommit,
  kLock,
  kUnlock,
  kSize,  // FileSize
  kTime   // FileGetTime, FileSetTime
};
struct FileHooks {
  long reads = 0;   // successful read calls
  long writes = 0;  // successful write calls
  // When set, called before each operation; a non-zero result is returned as the
  // operation's error without performing it.
  std::function<int(FileOp, const std::string& path)> fail;
};
FileHooks& FileHooksForTest();

// DOS packed time <-> Unix time (local time).
uint32_t DosTimeFromUnix(int64_t unix_seconds);

}  // namespace platform
