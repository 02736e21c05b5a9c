/*
 * Gives every fuzz target one temporary directory and a known starting state. WorkDir creates the
 * directory on its first call and keeps the name in g_dir, which the file helpers and the path
 * check all rely on. ResetUpTo runs the caller's reset, then installs the path check and starts
 * the fake clock. A failed check ends in abort, which skips the exit handler and so leaves the
 * directory and its files on disk.
 */
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "doorkit/reset_for_tests.h"
#include "platform/clock.h"
#include "platform/dos_file.h"
#include "platform/dos_path.h"
#include "platform/program_end.h"
#include "platform/video.h"

namespace fuzz {
namespace {

// Null until WorkDir has made the directory; never freed, so the exit handler can still read it.
std::string* g_dir = nullptr;

void RemoveWorkDir() {
  if (g_dir == nullptr) return;
  std::error_code ec;
  // Steps out of the directory before deleting it; the error_code forms keep a failure from
  // throwing during exit.
  std::filesystem::current_path(std::filesystem::temp_directory_path(ec), ec);
  std::filesystem::remove_all(*g_dir, ec);
}

// True when the native path names something inside the work directory (or the
// directory itself); ".." and symbolic links are resolved first.
bool InsideWorkDir(const std::string& native) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(native, ec);
  if (ec) return false;
  // Unlike canonical, this accepts a path whose last parts do not exist yet, as with a file about
  // to be created.
  p = std::filesystem::weakly_canonical(p, ec);
  if (ec) return false;
  const std::string s = p.string();
  const std::string& dir = *g_dir;
  // The slash test rejects siblings sharing the prefix: with /tmp/d as the directory, /tmp/d/x
  // passes but /tmp/d2/x does not.
  return s == dir ||
         (s.size() > dir.size() && s.compare(0, dir.size(), dir) == 0 && s[dir.size()] == '/');
}

}  // namespace

const std::string& WorkDir() {
  if (g_dir != nullptr) return *g_dir;
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string templ = (base / "zorvik-fuzz-XXXXXX").string();
  // mkdtemp replaces the X's in place, so templ holds the real name afterwards.
  if (mkdtemp(templ.data()) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  g_dir = new std::string(templ);
  std::filesystem::current_path(*g_dir);
  // The directory is named through its real path, so that InsideWorkDir can compare.
  std::error_code ec2;
  *g_dir = std::filesystem::canonical(*g_dir, ec2).string();
  std::atexit(RemoveWorkDir);
  return *g_dir;
}

std::string WorkFile(std::string_view name) { return WorkDir() + "/" + std::string(name); }

void ClearWorkDir() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(WorkDir(), ec)) {
    std::filesystem::remove_all(entry.path(), ec);
  }
}

// Creates no directories: a name such as mail/MAIL.HDR needs its subdirectory made first.
void WriteWorkFile(std::string_view name, std::string_view bytes) {
  std::ofstream out(WorkFile(name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) Fail("writing a work file", __FILE__, __LINE__);
}

// A missing file and an empty one look the same here; WorkFileExists tells them apart.
std::string ReadWorkFile(std::string_view name) {
  std::ifstream in(WorkFile(name), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WorkFileExists(std::string_view name) {
  std::error_code ec;
  return std::filesystem::exists(WorkFile(name), ec);
}

void Fail(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
  std::fflush(stderr);
  std::abort();
}

void ConfineFilesToWorkDir() {
  // Must come first, because InsideWorkDir dereferences g_dir without a null check.
  WorkDir();
  platform::FileHooksForTest() = platform::FileHooks{};
  platform::FileHooksForTest().fail = [](platform::FileOp op, const std::string& path) {
    switch (op) {
      case platform::FileOp::kOpen:
      case platform::FileOp::kCreate:
      case platform::FileOp::kDelete:
      case platform::FileOp::kRename:
        return InsideWorkDir(platform::NativePath(path)) ? 0 : 5;  // access denied
      default:
        return 0;
    }
  };
}

void ResetUpTo(void (*layer_reset)()) {
  layer_reset();
  ConfineFilesToWorkDir();
  platform::FakeClockStart({1994, 3, 7, 1, 10, 0, 0, 0});
}

void ResetCommonState() { ResetUpTo(doorkit::ResetForTests); }

// `count` must be 1 to 4, the size of Parts. The views point into `data`, which must outlive them.
// The last part takes all that remains, further separators included: "a|b|c" cut at "|" into 2
// gives "a" and "b|c", while "a" cut into 3 gives "a" and two empty parts.
Parts SplitInput(const uint8_t* data, size_t size, std::string_view separator, int count) {
  Parts p;
  std::string_view rest = AsText(data, size);
  for (int i = 0; i < count - 1; ++i) {
    size_t at = rest.find(separator);
    if (at == std::string_view::npos) {
      p.part[i] = rest;
      rest = {};
      continue;
    }
    p.part[i] = rest.substr(0, at);
    rest = rest.substr(at + separator.size());
  }
  p.part[count - 1] = rest;
  return p;
}

}  // namespace fuzz
