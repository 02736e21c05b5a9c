// Program end: the exit steps and the one exception that carries an exit code.
//
// A module ends the program by throwing ProgramEnd (through EndProgram or
// RunTimeError) where the door ends by design: the caller gone or put off, F9, a
// start-up that cannot go on, a file of the door's own that keeps failing. A failure
// its caller can act on is returned as a Status instead (status.h). ProgramEnd is
// caught only where someone has a reason to:
//  - main, and the command tool's dispatcher, which run the exit steps in reverse
//    order of installation and return the code (the tool's own exit code);
//  - StatusOf, for a caller with something left to do before the end goes on (the
//    host files' boundary, a reply's delivery, the words said while a failure is
//    already on its way);
//  - the save of a caller's ad, which keeps the ad and then lets the end go on;
//  - RunExitSteps, so that one step that fails does not stop the others.
// Tests catch it in-process.
#pragma once

#include <string>

namespace platform {

enum class EndKind {
  kNormal,        // an ordinary end (quit, watchdog, start-up message)
  kRunTimeError,  // a failed file operation; `code` is the run-time error number
};

struct ProgramEnd {
  int code = 0;
  EndKind kind = EndKind::kNormal;
  std::string file;  // run-time errors: the file the failed operation was on
};

using ExitStep = void (*)();

// Installs a step to run at program end. Steps run last-installed first.
void InstallExitStep(ExitStep step);

// Runs all installed steps in reverse order and forgets them. A step that itself
// ends the program does not stop the remaining ones from running.
void RunExitSteps();

// Forgets the installed steps without running them (tests).
void ResetExitSteps();

[[noreturn]] void EndProgram(int code);
[[noreturn]] void RunTimeError(int code, const std::string& file);

// The text of a run-time error report: "Runtime error N: meaning (FILE)".
std::string RunTimeErrorReport(const ProgramEnd& end);

}  // namespace platform
