// Shared pieces of the fuzz targets: a private work directory per process, files
// written into it, and the check that turns a broken invariant into a crash that
// libFuzzer (and the corpus replay) reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fuzz {

// A fresh directory of this process's own, made on first use and made the current
// directory; it is removed when the process ends normally. Every input reuses it.
const std::string& WorkDir();
// The path of a file in WorkDir().
std::string WorkFile(std::string_view name);
// Removes everything in WorkDir() (the directory itself stays).
void ClearWorkDir();
// Writes the bytes as the whole content of WorkFile(name).
void WriteWorkFile(std::string_view name, std::string_view bytes);
// The whole content of WorkFile(name); empty when it does not exist.
std::string ReadWorkFile(std::string_view name);
bool WorkFileExists(std::string_view name);

// Prints what broke and aborts.
[[noreturn]] void Fail(const char* what, const char* file, int line);

// Makes every open, create, delete and rename of a path outside WorkDir() fail with
// DOS code 5 (access denied), so that names taken from the input (a drop-file
// directory, a category name) never reach the rest of the machine.
void ConfineFilesToWorkDir();

// Resets every layer up to the one `layer_reset` resets (its ResetForTests), then
// confines the files as above and starts the fake clock at 1994-03-07 10:00.
void ResetUpTo(void (*layer_reset)());
// The same up to the door kit, the layers every target touches.
void ResetCommonState();

// Cuts the input into parts at a separator, for targets that need several files.
// Each part keeps its bytes; there are always `count` parts (missing ones are empty).
struct Parts {
  std::string_view part[4];
};
Parts SplitInput(const uint8_t* data, size_t size, std::string_view separator, int count);

inline std::string_view AsText(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace fuzz

#define FUZZ_CHECK(cond)                                  \
  do {                                                    \
    if (!(cond)) ::fuzz::Fail(#cond, __FILE__, __LINE__); \
  } while (0)
