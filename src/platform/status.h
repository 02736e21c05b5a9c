// Status: a failure handed back to the caller, who decides whether the door goes on.
//
// A function whose caller can recover (a reply kept when its delivery fails, a save
// that leaves the host's base as it was) returns one instead of ending the program.
// It names the end the failure comes to when the caller cannot go on, so that a
// caller who stops there ends the door exactly as the failure itself would have.
#pragma once

#include <functional>
#include <string>

#include "platform/program_end.h"

namespace platform {

struct Status {
  bool failed = false;
  ProgramEnd end;    // the exit code, whether it is a run-time error, and its file
  std::string tell;  // a line the sysop has still to be told; "" when told already

  bool ok() const { return !failed; }
};

// The outcome of a DOS call `dos_code` on `file`: ok for 0, else a run-time error.
Status FileStatus(int dos_code, const std::string& file);
// A failure that comes to `end`.
Status FailedWith(ProgramEnd end, std::string tell = {});

// Runs `work`, whose failures end the program from deep inside; the end it comes to
// is returned as a failure instead, to a caller with something left to do first.
Status StatusOf(const std::function<void()>& work);
// Runs `step` with a failure already in hand: an end `step` comes to itself (the
// caller hangs up meanwhile, a close fails again) gives way to the first failure,
// which is the one acted on.
void AfterFailure(const std::function<void()>& step);

// Ends the program as `failure` says (`tell` is for the caller to show first).
[[noreturn]] void EndProgram(const Status& failure);

}  // namespace platform
