// Shared access to the host BBS's data files: positioned reads and writes that wait
// out other nodes, the region lock, the error state and its report at program end.
//
// Every message here is a line for the sysop's local screen; none reaches the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/dos_file.h"

namespace hostbbs {

constexpr uint8_t kSharedOpenMode = 0x42;  // read/write, deny none
constexpr int32_t kGrowStep = 32;

struct SharedFileState {
  int LastIoResult = 0;
  bool MultinodeEnabled = false;  // the host counts several nodes; locking does not depend on it
  int DosMajor = 0;
  int DosMinor = 0;
  uint8_t OpenMode = 0;       // 0 until start-up sets the shared mode
  int DamageReportCount = 0;  // since ClearDamageReports
};

SharedFileState& SharedFiles();

// Start-up: shared open mode, DOS version, clean error state; installs the exit report.
void SharedFileStartUp();

// Opens an existing data file in the program's shared mode: read/write, others may
// read and write too, and reads or writes of bytes another node has locked fail the
// way SHARE made them fail.
int SharedOpen(std::string_view dos_path, platform::DosFile& file);

// Transfers exactly `count` bytes at `position`, waiting out locks held by other
// nodes; returns only on success (a failure ends the program with code 2).
void SharedReadAt(platform::DosFile& file, void* buffer, int32_t position, size_t count);
void SharedWriteAt(platform::DosFile& file, const void* buffer, int32_t position, size_t count);
// The file's size now; a size that cannot be had fails as a read does (a "READ" line,
// `LastIoResult`, the end of the program with code 2).
int64_t SharedFileSize(platform::DosFile& file);

enum class LockOp { kLock, kUnlock };
// Always locks, one node or several. 0 on success, else the DOS error code of the last of up to 46
// attempts.
int LockRegion(LockOp op, platform::DosFile& file, int32_t offset, int32_t length);

void FlushFile(platform::DosFile& file);
// Makes this handle see bytes another process appended to the file.
void RefreshFileSize(platform::DosFile& file);

// "<OP> Error <code> on file <path>" for the sysop (a lock or unlock not had).
void ReportFileError(std::string_view operation, int code, const std::string& path);
// A read (or, with `write`, a write) that failed for good: its "READ"/"WRITE" line,
// then the end of the program with code 2, since no half-read record may be used.
// RunOnHostFiles hands that end to a caller with something to keep first.
[[noreturn]] void TransferFailed(bool write, int code, const std::string& path);
// Codes 1, 6 and 36 end the program with code 2; others are left to the retries.
void ReportShareError(int code);

// "Damaged <what> on file <path>[: <detail>]" for the sysop: a file whose links or counters cannot
// be followed. The reports are counted, so that an operation spanning several files
// can tell that it met damage (and stop at the first).
void ReportDamagedFile(std::string_view what, const std::string& path,
                       std::string_view detail = {});
int DamageReports();
void ClearDamageReports();

// The end-of-program report of the last failed operation.
void HostIoExitReport();

// Where this layer's words for the sysop go: whole lines, and text shown as it stands
// (a save's progress). The program gives them once at start-up (the door: its
// console); without a sink they reach nobody but a test's observer.
struct HostSink {
  std::function<void(std::string_view)> line;
  std::function<void(std::string_view)> text;
};
void SetHostSink(HostSink sink);

// Writes a line for the sysop. Tests may watch the lines.
void HostLine(std::string_view line);
void HostText(std::string_view text);
void SetHostLineObserverForTest(std::function<void(std::string_view)> observer);

}  // namespace hostbbs
