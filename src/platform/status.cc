/*
 * Converts a thrown ProgramEnd into a returned Status, and back into a throw.
 */
#include "platform/status.h"

#include <utility>

namespace platform {

Status FileStatus(int dos_code, const std::string& file) {
  if (dos_code == 0) return {};
  return FailedWith(ProgramEnd{dos_code, EndKind::kRunTimeError, file});
}

Status FailedWith(ProgramEnd end, std::string tell) {
  return Status{true, std::move(end), std::move(tell)};
}

Status StatusOf(const std::function<void()>& work) {
  // Only ProgramEnd is caught; any other exception passes through, out of AfterFailure too.
  try {
    work();
  } catch (const ProgramEnd& end) {
    return FailedWith(end);
  }
  return {};
}

void AfterFailure(const std::function<void()>& step) { (void)StatusOf(step); }

// Throws without looking at `failed`, so ok() must be checked first.
void EndProgram(const Status& failure) { throw failure.end; }

}  // namespace platform
