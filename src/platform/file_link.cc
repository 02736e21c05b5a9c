/*
 * Both calls first let the test hook report a failure, then resolve the DOS names to native paths
 * and make one system call, whose errno comes back as a DOS error code.
 */
#include "platform/file_link.h"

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
  // Without a hook this gives 0 and the callers go on; any other value is returned as their
  // result.
  return h.fail ? h.fail(op, std::string(path)) : 0;
}

}  // namespace

int FileLinkNew(std::string_view existing, std::string_view new_name) {
  if (int e = Hook(FileOp::kRename, existing)) return e;
  std::string from = NativePath(existing);
  // The name under another spelling resolves to that spelling, so the link fails on it.
  std::string to = NativePath(new_name);
  if (::link(from.c_str(), to.c_str()) == 0) return kDosOk;
  // link() refuses a name that is taken, where the rename() in FileReplace takes it over.
  return errno == EEXIST ? kDosFileExists : DosErrorFromErrno(errno);
}

int FileReplace(std::string_view from, std::string_view to) {
  if (int e = Hook(FileOp::kRename, from)) return e;
  std::string src = NativePath(from);
  std::string dst = NativePath(to);
  return ::rename(src.c_str(), dst.c_str()) == 0 ? kDosOk : DosErrorFromErrno(errno);
}

}  // namespace platform
