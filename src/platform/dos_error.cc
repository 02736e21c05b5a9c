/*
 * Holds two independent switches: one turns errno values into DOS codes, the other turns codes
 * into English text. Neither keeps state, and both have a default, so an unlisted value still gets
 * an answer.
 */
#include "platform/dos_error.h"

#include <cerrno>

namespace platform {

// The two tables read best one case to a line.
// clang-format off
int DosErrorFromErrno(int err) {
  switch (err) {
    case 0: return kDosOk;
    case ENOENT: return kDosFileNotFound;
    // ENOENT alone cannot tell a missing file from a missing directory; OpenNative in dos_file.cc
    // makes that distinction itself before it comes here.
    case ENOTDIR: case ENAMETOOLONG: case ELOOP: return kDosPathNotFound;
    case EMFILE: case ENFILE: return kDosTooManyOpenFiles;
    case EACCES: case EPERM: case EISDIR: case ETXTBSY: case EBUSY: return kDosAccessDenied;
    case EROFS: return kDosWriteProtected;
    case EBADF: return kDosInvalidHandle;
    case EEXIST: case ENOTEMPTY: return kDosFileExists;
    // On Linux EWOULDBLOCK has the same value as EAGAIN, so a case of its own would not compile.
    case EAGAIN: return kDosLockViolation;
    case EINVAL: case EILSEQ: return kDosAccessDenied;
    case ENOSPC: case EDQUOT: case EFBIG: return kDosDiskWriteError;
    case EXDEV: return 17;  // not same device
    case ENOLCK: case EOPNOTSUPP: return kDosShareBufferExceeded;
    // EIO becomes 154, which DosErrorMeaning words as "CRC error in data"; the text "Disk read
    // error" belongs to 100, kDosReadPastEnd.
    case EIO: return kDosDiskReadError;
    default: return kDosAccessDenied;
  }
}

// Takes a plain int because it also knows codes that DosError does not name, such as 1, 12 and
// 162.
std::string DosErrorMeaning(int code) {
  switch (code) {
    case 0: return "No error";
    case 1: return "Invalid function number";
    case 2: return "File not found";
    case 3: return "Path not found";
    case 4: return "Too many open files";
    case 5: return "File access denied";
    case 6: return "Invalid file handle";
    case 12: return "Invalid file access code";
    case 15: return "Invalid drive number";
    case 16: return "Cannot remove current directory";
    case 17: return "Cannot rename across drives";
    case 18: return "No more files";
    case 19: return "Disk is write-protected";
    case 32: return "Sharing violation";
    case 33: return "Lock violation";
    case 36: return "Sharing buffer overflow";
    case 80: return "File exists";
    case 100: return "Disk read error";
    case 101: return "Disk write error";
    case 102: return "File not assigned";
    case 103: return "File not open";
    case 104: return "File not open for input";
    case 105: return "File not open for output";
    case 106: return "Invalid numeric format";
    case 152: return "Drive not ready";
    case 154: return "CRC error in data";
    case 162: return "Hardware failure";
    default: return "Unknown error";
  }
}
// clang-format on

}  // namespace platform
