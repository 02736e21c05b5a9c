#include "platform/dos_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <vector>

namespace platform {
namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool Exists(const std::string& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0;
}

// Directory listings taken once for several lookups: directory -> its entries.
using Listings = std::map<std::string, std::vector<std::string>>;

const std::vector<std::string>& ListingOf(const std::string& dir, Listings& listings) {
  auto it = listings.find(dir);
  if (it != listings.end()) return it->second;
  std::vector<std::string>& names = listings[dir];
  if (DIR* d = opendir(dir.empty() ? "." : dir.c_str())) {
    while (dirent* e = readdir(d)) names.emplace_back(e->d_name);
    closedir(d);
  }
  return names;
}

// Finds `name` in directory `dir` ignoring case; returns the spelling on disk, or
// `name` itself when nothing matches. With `listings`, a directory is read once for
// all the lookups that share them; without, the reading stops at the first match.
std::string MatchComponent(const std::string& dir, const std::string& name, Listings* listings) {
  std::string exact = dir.empty() ? name : (dir == "/" ? "/" + name : dir + "/" + name);
  if (Exists(exact)) return name;
  if (listings != nullptr) {
    for (const std::string& entry : ListingOf(dir, *listings)) {
      if (SameNameIgnoringCase(entry, name)) return entry;
    }
    return name;
  }
  std::string found = name;
  if (DIR* d = opendir(dir.empty() ? "." : dir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (SameNameIgnoringCase(e->d_name, name)) {
        found = e->d_name;
        break;
      }
    }
    closedir(d);
  }
  return found;
}

std::string Resolve(std::string_view dos_path, Listings* listings) {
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
    std::string name = (part == "." || part == "..") ? part : MatchComponent(path, part, listings);
    if (path.empty()) {
      path = name;
    } else if (path.back() == '/') {
      path += name;
    } else {
      path += "/" + name;
    }
  }
  return path.empty() ? std::string(".") : path;
}

}  // namespace

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

std::string NativePath(std::string_view dos_path) { return Resolve(dos_path, nullptr); }

DirAndName SplitDirAndName(std::string_view dos_path) {
  DirAndName out;
  size_t sep = dos_path.find_last_of("\\/");
  if (sep == std::string_view::npos) {
    out.dir.assign(1, '.');  // not = ".": GCC 12 warns falsely of overlapping copies there
    out.name = std::string(dos_path);
  } else {
    out.dir = NativePath(dos_path.substr(0, sep + 1));
    out.name = std::string(dos_path.substr(sep + 1));
  }
  return out;
}

std::vector<std::string> NativePaths(const std::vector<std::string>& dos_paths) {
  Listings listings;
  std::vector<std::string> paths;
  paths.reserve(dos_paths.size());
  for (const std::string& p : dos_paths) paths.push_back(Resolve(p, &listings));
  return paths;
}

}  // namespace platform
