/*
 * Reports who owns a file and what the effective user may do with it, from metadata alone.
 * StatusOf turns the DOS path into a native one, stats it and fills a FileStatus with the help of
 * the local lookups for names, group membership and access. The remaining functions shape pieces
 * for messages: an absolute path, a user name, a mode in octal. Nothing is kept between calls.
 */
#include "platform/file_status.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/dos_path.h"

namespace platform {
namespace {

std::string UserName(uid_t uid) {
  struct passwd pw;
  struct passwd* found = nullptr;
  std::vector<char> buf(16384);
  // A uid without an entry gives return value 0 and a null result, so both are tested. The name
  // points into buf and is copied into the returned string before buf goes.
  if (getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr) {
    return found->pw_name;
  }
  return std::to_string(uid);
}

std::string GroupName(gid_t gid) {
  struct group gr;
  struct group* found = nullptr;
  std::vector<char> buf(16384);
  if (getgrgid_r(gid, &gr, buf.data(), buf.size(), &found) == 0 && found != nullptr) {
    return found->gr_name;
  }
  return std::to_string(gid);
}

bool InGroup(gid_t gid) {
  // Asked separately because the list from getgroups need not contain the effective group.
  if (getegid() == gid) return true;
  int n = getgroups(0, nullptr);
  if (n <= 0) return false;
  std::vector<gid_t> groups(static_cast<size_t>(n));
  n = getgroups(n, groups.data());
  for (int i = 0; i < n; ++i) {
    if (groups[static_cast<size_t>(i)] == gid) return true;
  }
  return false;
}

// The kernel's own answer for the effective user (ACLs, capabilities and read-only
// mounts included), not a guess from the mode bits.
bool Allowed(const std::string& path, int how) {
  return faccessat(AT_FDCWD, path.c_str(), how, AT_EACCESS) == 0;
}

}  // namespace

FileStatus StatusOf(std::string_view dos_path) {
  FileStatus s;
  s.native_path = NativePath(dos_path);
  struct stat st;
  // Any failure of stat, not just a missing file, ends here with only native_path filled in.
  if (stat(s.native_path.c_str(), &st) != 0) return s;
  s.exists = true;
  s.is_directory = S_ISDIR(st.st_mode);
  s.mode = st.st_mode & 07777;
  s.owner = UserName(st.st_uid);
  s.group = GroupName(st.st_gid);
  s.user_in_group = InGroup(st.st_gid);
  s.readable = Allowed(s.native_path, R_OK);
  // Adding or removing entries in a directory takes search permission as well as write permission.
  s.writable = Allowed(s.native_path, s.is_directory ? W_OK | X_OK : W_OK);
  if (!s.writable) {
    struct statvfs vfs;
    s.read_only_file_system =
        statvfs(s.native_path.c_str(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY) != 0;
  }
  return s;
}

std::string AbsolutePath(const std::string& native) {
  if (!native.empty() && native[0] == '/') return native;
  char buf[4096];
  if (getcwd(buf, sizeof buf) == nullptr) return native;
  std::string dir = buf;
  std::string rest = native;
  while (rest.rfind("./", 0) == 0) rest.erase(0, 2);
  if (rest.empty() || rest == ".") return dir;
  // In the root directory dir already ends in a slash: "/" and "x" give "/x", "/bbs" and "x" give
  // "/bbs/x".
  return dir + (dir.back() == '/' ? "" : "/") + rest;
}

std::string DoorUserName() { return UserName(geteuid()); }

std::string OctalMode(uint32_t mode) {
  std::string s(4, '0');
  // Fills from the last digit backwards, three bits at a time: 0644 yields 4, 4, 6 and then 0.
  // Bits above the lowest twelve are dropped.
  for (int i = 3; i >= 0; --i) {
    s[static_cast<size_t>(i)] = static_cast<char>('0' + (mode & 7));
    mode >>= 3;
  }
  return s;
}

}  // namespace platform
