/*
 * Wraps process and system queries, reporting failure as an empty optional, a DOS error code or a
 * fixed fallback.
 */
#include "platform/system.h"

#include <sys/sysinfo.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/dos_error.h"

namespace platform {
namespace {
std::optional<int64_t> g_fake_free;
}

std::optional<std::string> GetEnv(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

int64_t FreeMemoryBytes() {
  if (g_fake_free) return *g_fake_free;
  struct sysinfo si {};
  // When the kernel gives no answer, callers get 655360 bytes instead of an error.
  if (sysinfo(&si) != 0) return 640 * 1024;
  // freeram counts units of mem_unit bytes; casting first keeps the product in 64 bits.
  return static_cast<int64_t>(si.freeram) * si.mem_unit;
}

void SetFreeMemoryForTest(std::optional<int64_t> bytes) { g_fake_free = bytes; }

DosVersionInfo DosVersion() { return {6, 22}; }

int GetCurrentDir(std::string& dir) {
  char buf[PATH_MAX];
  if (getcwd(buf, sizeof buf) == nullptr) return DosErrorFromErrno(errno);
  dir = buf;
  return 0;
}

int SetCurrentDir(const std::string& dir) {
  // A missing directory is reported as path not found, bypassing the general errno mapping.
  if (chdir(dir.c_str()) != 0) return errno == ENOENT ? kDosPathNotFound : DosErrorFromErrno(errno);
  return 0;
}

int ProcessId() { return static_cast<int>(getpid()); }

}  // namespace platform
