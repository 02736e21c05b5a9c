// The door's entry: sets up the local console, runs the call, and at every end runs
// the exit steps and hands the sysop's terminal back as it was.
#include <cstdio>
#include <string>
#include <vector>

#include "ads/main_menu.h"
#include "doorkit/console.h"
#include "doorkit/door_init.h"
#include "doorkit/text.h"
#include "platform/keyboard.h"
#include "platform/program_end.h"
#include "platform/signals.h"
#include "platform/video.h"

namespace {

// The local console: the sysop's terminal, unless the caller's line is our own
// standard input and output (then there is no local screen or keyboard at all).
void ConsoleStartUp() {
  if (doorkit::CallerOnStandardIo()) return;
  if (platform::VideoOpenView(1)) platform::KeyboardOpen(0);
}

void ConsoleEnd() {
  platform::VideoCloseView();
  platform::KeyboardClose();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  platform::InstallSignalHandlers();
  doorkit::SetCommandLine(args);
  ConsoleStartUp();
  int code = 0;
  try {
    ads::RunDoor();
  } catch (const platform::ProgramEnd& end) {
    code = end.code;
    if (end.kind == platform::EndKind::kRunTimeError) {
      doorkit::SysopLine(platform::RunTimeErrorReport(end));
    }
  }
  platform::RunExitSteps();
  ConsoleEnd();
  return code & 0xFF;
}
