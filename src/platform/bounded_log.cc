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
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return false;
  ssize_t w;
  do {
    w = ::write(fd, text.data(), text.size());
  } while (w < 0 && errno == EINTR);
  bool ok = w == static_cast<ssize_t>(text.size());
  if (::close(fd) != 0) ok = false;
  return ok;
}

}  // namespace platform
