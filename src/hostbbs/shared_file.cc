/*
 * Positioned reads and writes, region locks and sysop reports for data files that several
 * processes have open at once. SharedReadAt and SharedWriteAt both run through Transfer, which
 * repeats TryTransfer after a pause or a file size refresh and ends the program through
 * TransferFailed if the error remains. The open mode, DOS version, last I/O result and damage
 * count live in one process-wide state, which SharedFileStartUp must fill before files are opened
 * or locked. The last result outlives the failing call so that the exit step can explain it.
 */
#include "hostbbs/shared_file.h"

#include <utility>
#include <vector>

#include "hostbbs/module_resets.h"
#include "hostbbs/tasker.h"
#include "platform/dos_error.h"
#include "platform/program_end.h"
#include "platform/system.h"

namespace hostbbs {
namespace {

// The count is tested after it is raised, with `<=`, so a transfer that keeps being denied is
// tried 121 times in all.
constexpr int kTransferRetries = 120;  // after the first attempt
constexpr int kLockRetries = 45;       // after the first attempt
constexpr int16_t kRetryPauseTicks = 9;
constexpr int16_t kReportPauseTicks = 4;
constexpr size_t kRefreshPiece = 65536;

std::function<void(std::string_view)>& Observer() {
  static std::function<void(std::string_view)> observer;
  return observer;
}

HostSink& Sink() {
  static HostSink sink;
  return sink;
}

// Only the low three bits choose the access; the sharing bits above them are masked off. The
// shared mode 0x42 leaves 2, hence read/write, while the 0 held before start-up would open files
// read only.
platform::FileAccess AccessOfMode(uint8_t mode) {
  switch (mode & 0x07) {
    case 0:
      return platform::FileAccess::kRead;
    case 1:
      return platform::FileAccess::kWrite;
    default:
      return platform::FileAccess::kReadWrite;
  }
}

// One attempt, with a partial transfer turned into an error: if 256 bytes are asked for and 100
// arrive with no error code, the result is the short code, so callers never take a half-filled
// buffer for a record.
int TryTransfer(bool write, platform::DosFile& file, void* buffer, int32_t position, size_t count) {
  const int short_code = write ? platform::kDosDiskWriteError : platform::kDosReadPastEnd;
  // A negative position is what DOS took as a seek past 2 GB: nothing is there.
  if (position < 0) return short_code;
  size_t done = 0;
  int rc = write ? platform::FileWriteAt(file, position, buffer, count, done)
                 : platform::FileReadAt(file, position, buffer, count, done);
  if (rc != 0) return rc;
  return done < count ? short_code : 0;
}

void Transfer(bool write, platform::DosFile& file, void* buffer, int32_t position, size_t count) {
  SharedFileState& s = SharedFiles();
  s.LastIoResult = 0;
  int retries = 0;
  bool first = true;
  bool refreshed;
  int result;
  do {
    refreshed = false;
    result = TryTransfer(write, file, buffer, position, count);
    s.LastIoResult = result;
    // A short read may only mean that this handle has not yet seen bytes another process appended,
    // so the size is refreshed and the read repeated. `first` allows this once per transfer; a
    // second short read is final.
    if (result == platform::kDosReadPastEnd && first) {
      RefreshFileSize(file);
      // The refresh opens the file again and may run transfers of its own, each of which
      // overwrites LastIoResult, so this read's own result is put back.
      s.LastIoResult = result;
      refreshed = true;
    }
    if (result == platform::kDosAccessDenied || result == platform::kDosLockViolation) {
      TaskerPause(kRetryPauseTicks);
      ++retries;
    }
    first = false;
  } while (refreshed || (result == platform::kDosAccessDenied && retries <= kTransferRetries));
  if (result != 0) TransferFailed(write, result, file.path);
}

}  // namespace

SharedFileState& SharedFiles() {
  static SharedFileState state;
  return state;
}

// Also clears the damage count and last result. Until it has run, the DOS version is 0.0, which
// LockRegion refuses by ending the program.
void SharedFileReset() {
  SharedFileState& s = SharedFiles();
  s = SharedFileState{};
  platform::DosVersionInfo v = platform::DosVersion();
  s.DosMajor = v.major;
  s.DosMinor = v.minor;
  s.OpenMode = kSharedOpenMode;
}

void SharedFileStartUp() {
  SharedFileReset();
  platform::InstallExitStep(&HostIoExitReport);
}

// Returns the DOS code without reporting it or storing it in LastIoResult; that is left to the
// caller. Lock enforcement is switched on only for a handle that really opened.
int SharedOpen(std::string_view dos_path, platform::DosFile& file) {
  uint8_t mode = SharedFiles().OpenMode;
  int rc = platform::FileOpen(dos_path, AccessOfMode(mode), file);
  if (rc == 0) file.enforce_locks = true;
  return rc;
}

void SharedReadAt(platform::DosFile& file, void* buffer, int32_t position, size_t count) {
  Transfer(false, file, buffer, position, count);
}

void SharedWriteAt(platform::DosFile& file, const void* buffer, int32_t position, size_t count) {
  // Transfer takes one buffer type for both directions; with `write` set it passes the buffer only
  // to FileWriteAt, so the cast leads to no store into the caller's data.
  Transfer(true, file, const_cast<void*>(buffer), position, count);
}

int64_t SharedFileSize(platform::DosFile& file) {
  int64_t size = 0;
  if (int rc = platform::FileSize(file, size)) {
    // Stored before the program ends because HostIoExitReport reads the code from here.
    SharedFiles().LastIoResult = rc;
    TransferFailed(false, rc, file.path);
  }
  return size;
}

namespace {
[[noreturn]] void RequireDos33() {
  HostLine("DOS 3.3 or higher is required for running multinode systems.");
  platform::EndProgram(2);
}
}  // namespace

// The version test compares major, then minor: 3.20 is refused, 3.30 and 4.0 pass. Other failures
// are retried after a pause, except the codes for which ReportShareError ends the program. The
// caller must check the result, since a lock that was not obtained is only returned, not reported
// here.
int LockRegion(LockOp op, platform::DosFile& file, int32_t offset, int32_t length) {
  SharedFileState& s = SharedFiles();
  // Whatever the host's node count says: a local logon beside a caller, or a host
  // that runs doors on more lines than it counts, puts several processes on these
  // files, and an unlocked change among them loses messages.
  if (s.DosMajor < 3 || (s.DosMajor == 3 && s.DosMinor < 30)) RequireDos33();
  int failures = 0;
  for (;;) {
    int code = op == LockOp::kLock ? platform::FileLockRegion(file, offset, length)
                                   : platform::FileUnlockRegion(file, offset, length);
    // A file system that cannot lock at all is what a missing SHARE was.
    if (code == platform::kDosShareBufferExceeded) code = 1;
    if (code == 0) return 0;
    ReportShareError(code);
    TaskerPause(kRetryPauseTicks);
    // The 46th failure makes the count exceed 45 and gives up with the code of that last attempt.
    if (++failures > kLockRetries) return code;
  }
}

// A commit that fails leaves the data to the system's own write-back; the writes
// themselves were checked.
void FlushFile(platform::DosFile& file) { (void)platform::FileCommit(file); }

// Compares the length this handle reports with that of a freshly opened one, and writes the bytes
// in between back through this handle at the same positions. Nothing happens when the fresh handle
// shows no growth, or a size beyond what 32-bit positions can address.
void RefreshFileSize(platform::DosFile& file) {
  SharedFileState& s = SharedFiles();
  int64_t size_a = 0;
  // Without this handle's size nothing is known to be missing: copying from 0 would
  // write the whole file back over other nodes' changes.
  if (platform::FileSize(file, size_a) != 0) return;
  platform::DosFile second;
  s.LastIoResult = SharedOpen(file.path, second);
  if (s.LastIoResult != 0) return;
  second.lockable_end = file.lockable_end;
  platform::FileCloser closer(second);  // only read through
  int64_t size_b = 0;
  if (platform::FileSize(second, size_b) != 0 || size_b <= size_a || size_b > INT32_MAX) return;
  std::vector<uint8_t> piece;
  // Copies in pieces to bound the memory used: growth from 1,000 to 101,000 bytes takes one piece
  // of 65,536 at 1,000 and one of 34,464 at 66,536.
  for (int64_t at = size_a; at < size_b;) {
    size_t n = static_cast<size_t>(size_b - at < static_cast<int64_t>(kRefreshPiece)
                                       ? size_b - at
                                       : static_cast<int64_t>(kRefreshPiece));
    piece.resize(n);
    SharedReadAt(second, piece.data(), static_cast<int32_t>(at), n);
    SharedWriteAt(file, piece.data(), static_cast<int32_t>(at), n);
    at += static_cast<int64_t>(n);
  }
}

void ReportFileError(std::string_view operation, int code, const std::string& path) {
  std::string line(operation);
  line += " Error " + std::to_string(code) + " on file " + path;
  HostLine(line);
}

void TransferFailed(bool write, int code, const std::string& path) {
  ReportFileError(write ? "WRITE" : "READ", code, path);
  platform::EndProgram(2);
}

// Returns only for codes outside the switch, which is what lets LockRegion go on to its pause and
// next attempt.
void ReportShareError(int code) {
  const char* text = nullptr;
  switch (code) {
    case 1:
      text = "Share not detected.  Load SHARE.EXE or equivalent.";
      break;
    case 6:
      text = "Invalid file handle";
      break;
    case 36:
      text = "SHARE buffer overflow";
      break;
    default:
      return;
  }
  HostLine("");
  HostLine(text);
  platform::EndProgram(2);
}

// Unlike TransferFailed this returns, so the caller must stop using the damaged data itself.
void ReportDamagedFile(std::string_view what, const std::string& path, std::string_view detail) {
  ++SharedFiles().DamageReportCount;
  HostLine("Damaged " + std::string(what) + " on file " + path +
           (detail.empty() ? "" : ": " + std::string(detail)));
}

int DamageReports() { return SharedFiles().DamageReportCount; }
void ClearDamageReports() { SharedFiles().DamageReportCount = 0; }

// Transfer sets LastIoResult to 0 at its start, so an error that a later transfer followed is no
// longer reported here. With 0 nothing is printed and there is no pause.
void HostIoExitReport() {
  int code = SharedFiles().LastIoResult;
  if (code != 0) HostLine("I/O Error Code = " + std::to_string(code));
  if (code == platform::kDosTooManyOpenFiles) {
    HostLine("This error may be due to lack of file handles. Increase the FILES= statement");
    HostLine("in your CONFIG.SYS file, reboot your system and try again.");
    HostLine("");
  }
  if (code == platform::kDosReadPastEnd) {
    HostLine("This error usually indicates that a data file is corrupt. If the error occured");
    HostLine("on a message subboard or file area, use the CONFIG program to repair the area.");
    HostLine("If it occured on the User or Alias file, run User/Balance. If you cannot");
    HostLine("resolve the problem, try restoring the affected files from your last backup.");
    HostLine("");
  }
  // Holds the lines on the screen briefly before the program goes away.
  if (code != 0) TaskerPause(kReportPauseTicks);
}

void SetHostSink(HostSink sink) { Sink() = std::move(sink); }

// The sink comes first, then the observer; either may be unset, and an empty std::function must
// not be called, hence the tests. HostText goes to the sink alone.
void HostLine(std::string_view line) {
  if (Sink().line) Sink().line(line);
  if (Observer()) Observer()(line);
}

void HostText(std::string_view text) {
  if (Sink().text) Sink().text(text);
}

void SetHostLineObserverForTest(std::function<void(std::string_view)> observer) {
  Observer() = std::move(observer);
}

}  // namespace hostbbs
