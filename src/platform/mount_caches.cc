/*
 * Narrows a directory down to a GlusterFS FUSE mount, then lists the settings that still let its
 * client cache. StaleCacheRisks asks statfs first, resolves the path, finds its mount in
 * /proc/self/mountinfo and passes that mount's `.meta` directory to GlusterClientRisks. Up to that
 * point a failed step yields an empty list; from there on, settings that cannot be read are
 * themselves reported as a risk. Each other item is worded as the setting to apply, not as the
 * fault found.
 */
#include "platform/mount_caches.h"

#include <dirent.h>
#include <sys/vfs.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace platform {
namespace {

// Shared by all FUSE file systems, so a match still needs the type name from mountinfo.
constexpr long kFuseSuperMagic = 0x65735546;

// /proc/self/mountinfo writes blanks, tabs, newlines and backslashes in octal.
std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Needs three characters after the backslash: "\040" gives 0, 4, then 4 * 8 + 0 = 32, a blank.
    // Anything shorter or not octal is copied as it stands.
    if (s[i] == '\\' && i + 3 < s.size()) {
      int v = 0;
      bool octal = true;
      for (size_t k = 1; k <= 3; ++k) {
        char c = s[i + k];
        if (c < '0' || c > '7') octal = false;
        v = v * 8 + (c - '0');
      }
      if (octal) {
        out += static_cast<char>(v);
        i += 3;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

// The character after the prefix must be a slash, or "/mnt/a" would claim "/mnt/ab". The root is
// handled apart because it already ends in one.
bool IsUnder(const std::string& path, const std::string& mount_point) {
  if (mount_point == "/") return true;
  return path.compare(0, mount_point.size(), mount_point) == 0 &&
         (path.size() == mount_point.size() || path[mount_point.size()] == '/');
}

// The file system type and mount point of the mount that holds `path` (the deepest
// one; of two at one place, the later).
bool MountOf(const std::string& path, std::string& fs_type, std::string& mount_point) {
  std::ifstream in("/proc/self/mountinfo");
  bool found = false;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string id, parent, devno, root, point;
    if (!(fields >> id >> parent >> devno >> root >> point)) continue;
    std::string word;
    // A varying number of optional fields precedes the lone "-"; the type is the first word after
    // it.
    while (fields >> word && word != "-") {
    }
    std::string type;
    if (!(fields >> type)) continue;
    point = Unescape(point);
    if (!IsUnder(path, point)) continue;
    // Every candidate is a prefix of the same path, so longer means deeper, and equal length means
    // the same place, where the later line wins.
    if (!found || point.size() >= mount_point.size()) {
      fs_type = type;
      mount_point = point;
      found = true;
    }
  }
  return found;
}

// The value of `--name=` on the client's command line, if it has one.
bool OptionValue(const std::string& cmdline, const std::string& name, std::string& value) {
  std::string key = "--" + name + "=";
  size_t p = cmdline.find(key);
  if (p == std::string::npos) return false;
  size_t start = p + key.size(), end = start;
  while (end < cmdline.size() && cmdline[end] != ' ' && cmdline[end] != '"') ++end;
  value = cmdline.substr(start, end - start);
  return true;
}

// strtod also returns 0 at the end of the string for empty text, hence the first test. "0" and
// "0.0" pass, "0s" does not.
bool IsZero(const std::string& v) {
  if (v.empty()) return false;
  char* end = nullptr;
  double d = std::strtod(v.c_str(), &end);
  return *end == '\0' && d == 0.0;
}

bool IsOn(const std::string& v) {
  return v == "enable" || v == "yes" || v == "on" || v == "true" || v == "1";
}

}  // namespace

std::vector<std::string> GlusterClientRisks(const std::string& meta_dir) {
  std::vector<std::string> risks;
  std::ifstream in(meta_dir + "/cmdline");
  std::stringstream text;
  text << in.rdbuf();
  std::string cmdline = text.str();
  if (!in || cmdline.empty()) {
    risks.push_back("its client settings cannot be read (" + meta_dir + ")");
    return risks;
  }
  // The kernel's page cache and attribute caches of the FUSE mount.
  std::string v;
  // An absent option counts as a risk just as a wrong value does.
  if (!OptionValue(cmdline, "direct-io-mode", v) || !IsOn(v))
    risks.push_back("mount option direct-io-mode=enable");
  for (const char* timeout : {"attribute-timeout", "entry-timeout", "negative-timeout"}) {
    if (!OptionValue(cmdline, timeout, v) || !IsZero(v))
      risks.push_back(std::string("mount option ") + timeout + "=0");
  }
  // Gluster's own client caches, one translator each in the active graph.
  static const struct {
    // The two names differ for md-cache, which the option stat-prefetch controls.
    const char* translator;
    const char* option;
  } kCaches[] = {{"write-behind", "write-behind"},   {"io-cache", "io-cache"},
                 {"read-ahead", "read-ahead"},       {"quick-read", "quick-read"},
                 {"md-cache", "stat-prefetch"},      {"open-behind", "open-behind"},
                 {"readdir-ahead", "readdir-ahead"}, {"nl-cache", "nl-cache"}};
  DIR* d = opendir((meta_dir + "/graphs/active").c_str());
  if (d == nullptr) {
    risks.push_back("its translators cannot be read (" + meta_dir + "/graphs/active)");
    return risks;
  }
  std::vector<std::string> names;
  while (struct dirent* e = readdir(d)) names.emplace_back(e->d_name);
  closedir(d);
  for (const auto& c : kCaches) {
    std::string suffix = std::string("-") + c.translator;
    for (const std::string& n : names) {
      // Graph entries carry a prefix: "vol-io-cache" ends in "-io-cache" and matches. One match is
      // enough, so an option is listed once.
      if (n.size() > suffix.size() &&
          n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0) {
        risks.push_back(std::string("volume option performance.") + c.option + " off");
        break;
      }
    }
  }
  return risks;
}

std::vector<std::string> StaleCacheRisks(const std::string& native_dir) {
  struct statfs fs;
  if (statfs(native_dir.c_str(), &fs) != 0 || fs.f_type != kFuseSuperMagic) return {};
  char real[PATH_MAX];
  // mountinfo is matched by path prefix, so symbolic links must be resolved first or the wrong
  // mount could be picked.
  if (realpath(native_dir.c_str(), real) == nullptr) return {};
  std::string type, mount_point;
  if (!MountOf(real, type, mount_point) || type != "fuse.glusterfs") return {};
  return GlusterClientRisks((mount_point == "/" ? "" : mount_point) + "/.meta");
}

}  // namespace platform
