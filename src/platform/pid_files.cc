/*
 * Groups the paths by directory, so that one pass over a directory checks each entry against all
 * the names wanted there. An entry goes only if its suffix is a process id, that process is gone
 * and the file is a regular one left unchanged long enough.
 */
#include "platform/pid_files.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <string>

#include "platform/dos_path.h"

namespace platform {
namespace {

constexpr time_t kQuietSeconds = 60;

// The process id in `entry` when it is `name` + "." + decimal digits, else -1.
long IdIn(const std::string& entry, const std::string& name) {
  if (entry.size() <= name.size() + 1 || entry[name.size()] != '.') return -1;
  if (!SameNameIgnoringCase(std::string_view(entry).substr(0, name.size()), name)) return -1;
  long id = 0;
  for (size_t i = name.size() + 1; i < entry.size(); ++i) {
    char c = entry[i];
    // Checked before multiplying, so the id stays at or below 1000000009 and fits a 32-bit pid_t.
    if (c < '0' || c > '9' || id > 100000000) return -1;
    id = id * 10 + (c - '0');
  }
  return id;
}

// Signal 0 only tests for existence; EPERM means the process exists under another user. Zero and
// negative ids would address process groups.
bool ProcessRuns(long id) {
  return id > 0 && (kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM);
}

}  // namespace

void RemoveOrphanedPidFiles(const std::vector<std::string>& dos_paths) {
  std::map<std::string, std::vector<std::string>> names_in;  // directory -> names
  for (const std::string& p : dos_paths) {
    DirAndName split = SplitDirAndName(p);
    names_in[split.dir].push_back(split.name);
  }
  time_t now = time(nullptr);
  for (const auto& [dir, names] : names_in) {
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) continue;
    while (dirent* e = readdir(d)) {
      const std::string entry = e->d_name;
      bool orphan = false;
      for (const std::string& name : names) {
        long id = IdIn(entry, name);
        orphan = orphan || (id > 0 && id != getpid() && !ProcessRuns(id));
      }
      if (!orphan) continue;
      std::string path = dir;
      path.append(1, '/').append(entry);
      struct stat st;
      // lstat keeps symbolic links from passing as regular files. A modification time in the
      // future gives a negative age, so that file stays.
      if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          now - st.st_mtime >= kQuietSeconds) {
        unlink(path.c_str());
      }
    }
    closedir(d);
  }
}

}  // namespace platform
