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

}  // namespace platform
