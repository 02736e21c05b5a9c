#include "platform/file_link.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_path.h"

namespace platform {
namespace {

int Hook(FileOp op, std::string_view path) {
  FileHooks& h = FileHooksForTest();
  return h.fail ? h.fail(op, std::string(path)) : 0;
}

std::string DirOf(const std::string& native) {
  size_t slash = native.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : native.substr(0, slash);
}

}  // namespace

int FileLinkNew(std::string_view existing, std::string_view new_name) {
  if (int e = Hook(FileOp::kRename, existing)) return e;
  if (FileExistsAnyAttr(new_name)) return kDosFileExists;
  std::string from = NativePath(existing);
  std::string to = NativePath(new_name);
  if (::link(from.c_str(), to.c_str()) == 0) return kDosOk;
  return errno == EEXIST ? kDosFileExists : DosErrorFromErrno(errno);
}

int FileReplace(std::string_view from, std::string_view to) {
  if (int e = Hook(FileOp::kRename, from)) return e;
  std::string src = NativePath(from);
  std::string dst = NativePath(to);
  return ::rename(src.c_str(), dst.c_str()) == 0 ? kDosOk : DosErrorFromErrno(errno);
}

int FileStartWriteback(DosFile& file) {
  if (!file.IsOpen()) return kDosInvalidHandle;
  // Only a hint: where the file system cannot do it, the commit does all the work.
  ::sync_file_range(file.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  return kDosOk;
}

int SyncDirectoryOf(std::string_view dos_path) {
  if (int e = Hook(FileOp::kCommit, dos_path)) return e;
  std::string dir = DirOf(NativePath(dos_path));
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return DosErrorFromErrno(errno);
  int rc = ::fsync(fd);
  int err = errno;
  ::close(fd);
  // Some file systems cannot sync a directory; their entries are as durable as they get.
  if (rc != 0 && err != EINVAL && err != EROFS) return DosErrorFromErrno(err);
  return kDosOk;
}

}  // namespace platform
