// Odds and ends of the operating system: environment, memory, DOS version,
// current directory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

std::optional<std::string> GetEnv(const std::string& name);

// Bytes of memory free for caches. Tests can pretend to have less.
int64_t FreeMemoryBytes();
void SetFreeMemoryForTest(std::optional<int64_t> bytes);

struct DosVersionInfo {
  int major;
  int minor;  // two-digit minor: 6.22 is major 6, minor 22
};
// The DOS version this layer behaves as (one with SHARE-style locking and commit).
DosVersionInfo DosVersion();

// Current directory as a native path; 0 or a DOS error code.
[[nodiscard]] int GetCurrentDir(std::string& dir);
[[nodiscard]] int SetCurrentDir(const std::string& dir);

// Id of this process, for names that must differ between nodes.
int ProcessId();

}  // namespace platform
