#include "platform/reset_for_tests.h"

#include <optional>

#include "platform/clock.h"
#include "platform/dos_file.h"
#include "platform/input_wait.h"
#include "platform/line_choice.h"
#include "platform/module_resets.h"
#include "platform/system.h"

namespace platform {

void ResetForTests() {
  ResetExitSteps();
  ResetSignalsForTest();
  FakeClockStop();
  FileHooksForTest() = FileHooks{};
  SetFreeMemoryForTest(std::nullopt);
  VideoResetForTest();
  KeyboardResetForTest();
  LineResetForTest();
  ClearDropFileLines();
  // Closing the keyboard and the lines takes them out of the wait; a descriptor
  // registered by hand is forgotten too.
  SetWaitFd(kWaitKeyboard, -1);
  SetWaitFd(kWaitLine, -1);
  LockFileForgetWatch();
}

}  // namespace platform
