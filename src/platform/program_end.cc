#include "platform/program_end.h"

#include <vector>

#include "platform/dos_error.h"
#include "platform/module_resets.h"

namespace platform {
namespace {
// Built on first use, so steps can be installed even during static initialization.
std::vector<ExitStep>& Steps() {
  static std::vector<ExitStep> steps;
  return steps;
}
}  // namespace

void InstallExitStep(ExitStep step) { Steps().push_back(step); }

void RunExitSteps() {
  auto& steps = Steps();
  while (!steps.empty()) {
    ExitStep step = steps.back();
    // Removed before it runs, so a step that throws is not repeated, and one it installs runs
    // next.
    steps.pop_back();
    try {
      step();
    } catch (const ProgramEnd&) {
      // An exit step that fails must not keep the earlier-installed ones from running.
    }
  }
}

void ResetExitSteps() { Steps().clear(); }

void EndProgram(int code) { throw ProgramEnd{code, EndKind::kNormal, {}}; }

void RunTimeError(int code, const std::string& file) {
  throw ProgramEnd{code, EndKind::kRunTimeError, file};
}

std::string RunTimeErrorReport(const ProgramEnd& end) {
  std::string s = "Runtime error " + std::to_string(end.code) + ": " + DosErrorMeaning(end.code);
  if (!end.file.empty()) s += " (" + end.file + ")";
  return s;
}

}  // namespace platform
