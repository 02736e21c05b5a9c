// A small disk for tests of a full one: a tmpfs of a few megabytes mounted on a fresh
// directory, filled up on request, and unmounted and removed again at the end. Needs
// root; `Mounted()` is false (with the reason in `why`) where it cannot be had.
#pragma once

#include <string>

namespace testsupport {

class SmallDisk {
 public:
  // A tmpfs of `megabytes` on a new directory inside `parent`.
  SmallDisk(const std::string& parent, int megabytes);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool Mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  const std::string& path() const { return path_; }
  // Takes all the room that is left with one file, so that no further byte fits.
  // False when the disk could not be filled.
  bool Fill();

 private:
  std::string path_;
  std::string why_;
  bool mounted_ = false;
};

}  // namespace testsupport
