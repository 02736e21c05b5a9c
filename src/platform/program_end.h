// Program end: the exit steps and the one exception that carries an exit code.
//
// Any module may end the program from any depth by throwing ProgramEnd (through
// EndProgram or RunTimeError). Only main catches it; it then runs the exit steps in
// reverse order of installation and returns the code. Tests catch it in-process.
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
