/*
 * Mounts a size-limited tmpfs on a new directory and can fill it to the last byte. A failed step
 * in the constructor leaves its reason in why_ and mounted_ false, which makes the destructor do
 * nothing.
 */
#include "support/small_disk.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

namespace testsupport {

SmallDisk::SmallDisk(const std::string& parent, int megabytes) {
  if (geteuid() != 0) {
    why_ = "needs root to mount a small tmpfs";
    return;
  }
  std::string tmpl = parent + "/small-disk-XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) {
    why_ = std::string("mkdtemp: ") + std::strerror(errno);
    return;
  }
  path_ = tmpl;
  std::string size = "size=" + std::to_string(megabytes) + "m";
  if (mount("tmpfs", path_.c_str(), "tmpfs", 0, size.c_str()) != 0) {
    why_ = std::string("cannot mount a tmpfs here (") + std::strerror(errno) + ")";
    rmdir(path_.c_str());
    return;
  }
  mounted_ = true;
}

SmallDisk::~SmallDisk() {
  if (!mounted_) return;
  // Out of it first, or the mount is busy.
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) != nullptr && std::string(cwd).rfind(path_, 0) == 0) {
    if (chdir("/") != 0) std::perror("chdir");
  }
  // A mount still in use is detached lazily, so the directory leaves the tree anyway.
  if (umount(path_.c_str()) != 0) umount2(path_.c_str(), MNT_DETACH);
  rmdir(path_.c_str());
}

bool SmallDisk::Fill() {
  int fd = open((path_ + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::vector<char> block(64 * 1024, 'f');
  size_t n = block.size();
  // Ever smaller pieces, down to one byte, until none fits.
  while (n > 0) {
    if (write(fd, block.data(), n) < 0) {
      if (errno != ENOSPC) break;
      // Halving runs 65536, 32768, down to 1, then 0, which ends the loop. An error other than a
      // full disk leaves n above 0, so Fill returns false.
      n /= 2;
    }
  }
  close(fd);
  struct statvfs fs;
  return n == 0 && statvfs(path_.c_str(), &fs) == 0 && fs.f_bavail == 0;
}

}  // namespace testsupport
