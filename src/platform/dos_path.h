// DOS paths on a Linux file system.
//
// Backslash and slash both separate components. "X:" at the start maps to the
// directory named by the environment variable ZORVIK_DRIVE_X (the root directory when
// it is unset). Every component that exists is matched without regard to letter
// case, so "DOOR.SYS" finds door.sys and the other way round; a component that does
// not exist keeps the spelling it was given, so a new file gets the name it was
// created with.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The Linux path for a DOS path, resolved against what exists right now.
[[nodiscard]] std::string NativePath(std::string_view dos_path);

// NativePath of each of `dos_paths`, in order, as of one look at each directory: a
// directory that several of them need to search is read once.
[[nodiscard]] std::vector<std::string> NativePaths(const std::vector<std::string>& dos_paths);

// A DOS path's directory, resolved as NativePath resolves it ("." for a bare name), and
// its last component as given.
struct DirAndName {
  std::string dir;
  std::string name;
};
[[nodiscard]] DirAndName SplitDirAndName(std::string_view dos_path);

// Case-insensitive equality of two names, ASCII letters only (as DOS compares).
[[nodiscard]] bool SameNameIgnoringCase(std::string_view a, std::string_view b);

}  // namespace platform
