// Program end: the exit steps and the one exception that carries an exit code.
//
// A module ends the program by throwing ProgramEnd (through EndProgram or
// RunTimeError) where the door ends by design: the caller gone or put off, F9, a
// start-up that cannot go on, a file of the door's own or the host's that keeps
// failing. A failure its caller can act on is returned as a Status instead
// (status.h). ProgramEnd is caught only where someone has a reason to:
//  - main, which runs the exit steps in reverse order of installation and returns the
//    code, and the command tool's dispatcher, which turns it into the tool's own;
//  - StatusOf, for a caller with something left to do before the end goes on (the
//    host files' boundary, a reply's delivery, the words said while a failure is
//    already on its way);
//  - code that saves what it holds and lets the end go on (the save of a caller's ad
//    keeps the ad, a netmail reply put through the door puts the session back);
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

[[noreturn]] void EndProgram(int code);
[[noreturn]] void RunTimeError(int code, const std::string& file);

// The text of a run-time error report: "Runtime error N: meaning (FILE)".
std::string RunTimeErrorReport(const ProgramEnd& end);

}  // namespace platform
