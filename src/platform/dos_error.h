// DOS and run-time error codes, and the one place errno is mapped to them.
#pragma once

#include <string>

namespace platform {

enum DosError : int {
  kDosOk = 0,
  kDosFileNotFound = 2,
  kDosPathNotFound = 3,
  kDosTooManyOpenFiles = 4,
  kDosAccessDenied = 5,
  kDosInvalidHandle = 6,
  kDosInvalidDrive = 15,
  kDosNoMoreFiles = 18,
  kDosWriteProtected = 19,
  kDosSharingViolation = 32,
  kDosLockViolation = 33,
  kDosShareBufferExceeded = 36,
  kDosFileExists = 80,
  kDosInvalidParameter = 87,
  kDosReadPastEnd = 100,
  kDosDiskWriteError = 101,
  kDosFileNotAssigned = 102,
  kDosFileNotOpen = 103,
  kDosFileNotOpenForInput = 104,
  kDosFileNotOpenForOutput = 105,
  kDosInvalidNumericFormat = 106,
  kDosDiskReadError = 154,
};

// Maps a POSIX errno value to the DOS code a program of this kind expects.
int DosErrorFromErrno(int err);

// A short English meaning of a code, for reports ("File not found").
std::string DosErrorMeaning(int code);

}  // namespace platform
