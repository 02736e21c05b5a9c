#include "platform/bounded_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace platform {

bool AppendBoundedLog(const std::string& path, std::string_view text, int64_t limit) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && st.st_size >= limit) {
    // Two nodes may both see the full file: the second rename then moves the first's
    // fresh, near-empty file aside, which loses no more than a line or two of history.
    std::rename(path.c_str(), (path + ".old").c_str());
  }
  constexpr int kFlags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY;
  bool created = false;
  int fd = ::open(path.c_str(), kFlags);
  if (fd < 0 && errno == ENOENT) {
    fd = ::open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0666);
    created = fd >= 0;
    if (fd < 0 && errno == EEXIST) fd = ::open(path.c_str(), kFlags);  // another made it
  }
  if (fd < 0) return false;
  ssize_t w;
  do {
    w = ::write(fd, text.data(), text.size());
  } while (w < 0 && errno == EINTR);
  bool ok = w == static_cast<ssize_t>(text.size());
  if (::close(fd) != 0) ok = false;
  // A full disk takes a name but no line: the empty file we made goes again.
  if (!ok && created && w <= 0) ::unlink(path.c_str());
  return ok;
}

}  // namespace platform
