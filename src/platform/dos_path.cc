#include "platform/dos_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <vector>

namespace platform {
namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool Exists(const std::string& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0;
}

// Finds `name` in directory `dir` ignoring case; returns the spelling on disk, or
// `name` itself when nothing matches.
std::string MatchComponent(const std::string& dir, const std::string& name) {
  std::string exact = dir.empty() ? name : (dir == "/" ? "/" + name : dir + "/" + name);
  if (Exists(exact)) return name;
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return name;
  std::string found = name;
  while (dirent* e = readdir(d)) {
    if (SameNameIgnoringCase(e->d_name, name)) {
      found = e->d_name;
      break;
    }
  }
  closedir(d);
  return found;
}

}  // namespace

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

std::string NativePath(std::string_view dos_path) {
  std::string_view rest = dos_path;
  std::string base;  // resolved prefix, "" means the current directory
  if (rest.size() >= 2 && rest[1] == ':' &&
      ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'))) {
    char drive = static_cast<char>(rest[0] & ~0x20);
    std::string var = std::string("ZORVIK_DRIVE_") + drive;
    const char* root = std::getenv(var.c_str());
    base = (root != nullptr && *root != '\0') ? root : "/";
    rest.remove_prefix(2);
    if (!rest.empty() && rest[0] != '\\' && rest[0] != '/') {
      // "C:NAME" is relative to the drive's current directory; we treat the mapped
      // directory as that.
    }
  } else if (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) {
    base = "/";
  }
  std::vector<std::string> parts;
  std::string cur;
  for (char c : rest) {
    if (c == '\\' || c == '/') {
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) parts.push_back(cur);

  std::string path = base;
  for (const std::string& part : parts) {
    std::string name = (part == "." || part == "..") ? part : MatchComponent(path, part);
    if (path.empty()) {
      path = name;
    } else if (path.back() == '/') {
      path += name;
    } else {
      path += "/" + name;
    }
  }
  if (path.empty()) path = ".";
  return path;
}

}  // namespace platform
