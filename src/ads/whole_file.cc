/*
 * Reads, writes and replaces small files in one go over the platform's DOS-style file calls. The
 * writing functions return 0 or the first error met, and commit the data before closing.
 * ReplaceFileWhole writes a copy, deletes the old file and renames the copy; between the last two
 * steps the copy is the only content. After a failure there, SettleReplacement has to run before
 * another replace, which would write over that copy.
 */
#include "ads/whole_file.h"

#include "platform/dos_error.h"
#include "platform/dos_file.h"

namespace ads {

bool ReadWholeFile(const std::string& path, std::string& out) {
  platform::DosFile f;
  if (platform::FileOpen(path, platform::FileAccess::kRead, f) != platform::kDosOk) return false;
  platform::FileCloser closer(f);
  int64_t size = 0;
  if (platform::FileSize(f, size) != platform::kDosOk) return false;
  // From here on `out` has its full size whatever the read brings, so its content counts only when
  // the result is true.
  out.assign(static_cast<size_t>(size), '\0');
  size_t done = 0;
  // An empty file is a success without a read.
  return size == 0 ||
         (platform::FileReadAt(f, 0, out.data(), out.size(), done) == platform::kDosOk &&
          done == out.size());
}

int WriteFileCommitted(const std::string& path, const std::string& bytes) {
  platform::DosFile f;
  if (int e = platform::FileCreate(path, f)) return e;
  size_t done = 0;
  int e = platform::FileWriteAt(f, 0, bytes.data(), bytes.size(), done);
  // A short write can come back without an error code, so it is turned into one here.
  if (e == 0 && done != bytes.size()) e = platform::kDosDiskWriteError;
  if (e == 0) e = platform::FileCommit(f);
  // Closed even after a failure; the close's own error is returned only when nothing failed before
  // it.
  const int c = platform::FileClose(f);
  return e != 0 ? e : c;
}

int WriteInPlaceCommitted(const std::string& path, int64_t offset, const std::string& bytes) {
  platform::DosFile f;
  // Opened rather than created, since FileCreate would empty the file.
  if (int e = platform::FileOpen(path, platform::FileAccess::kReadWrite, f)) return e;
  size_t done = 0;
  int e = platform::FileWriteAt(f, offset, bytes.data(), bytes.size(), done);
  if (e == 0 && done != bytes.size()) e = platform::kDosDiskWriteError;
  if (e == 0) e = platform::FileCommit(f);
  const int c = platform::FileClose(f);
  return e != 0 ? e : c;
}

bool WholeFileSize(const std::string& path, int64_t& size) {
  platform::DosFile f;
  if (platform::FileOpen(path, platform::FileAccess::kRead, f) != platform::kDosOk) return false;
  platform::FileCloser closer(f);
  return platform::FileSize(f, size) == platform::kDosOk;
}

std::string AsideName(const std::string& path) {
  std::string name = path + ".bad";
  // With NAME.bad and NAME.1.bad taken the result is NAME.2.bad; the bound makes NAME.999.bad the
  // last name tried.
  for (int n = 1; platform::FileExistsAnyAttr(name) && n < 1000; ++n) {
    name = path + "." + std::to_string(n) + ".bad";
  }
  return name;
}

std::string ReplacementName(const std::string& path) { return path + ".tmp"; }

void SettleReplacement(const std::string& path) {
  const std::string temp = ReplacementName(path);
  if (!platform::FileExistsAnyAttr(temp)) return;
  if (!platform::FileExistsAnyAttr(path)) {
    (void)platform::FileRename(temp, path);
  } else {
    (void)platform::FileDelete(temp);
  }
}

int ReplaceFileWhole(const std::string& path, const std::string& bytes) {
  const std::string temp = ReplacementName(path);
  if (int e = WriteFileCommitted(temp, bytes)) {
    (void)platform::FileDelete(temp);
    return e;
  }
  // Noted before the delete, because after a failed rename the file is absent either way and only
  // this tells whether old content was given up.
  const bool had_old = platform::FileExistsAnyAttr(path);
  if (had_old) {
    if (int e = platform::FileDelete(path)) {
      (void)platform::FileDelete(temp);
      return e;
    }
  }
  const int e = platform::FileRename(temp, path);
  // With the old content gone the copy is all there is: SettleReplacement takes it.
  if (e != 0 && !had_old) (void)platform::FileDelete(temp);
  return e;
}

}  // namespace ads
