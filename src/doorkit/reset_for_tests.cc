#include "doorkit/reset_for_tests.h"

#include "doorkit/console.h"
#include "doorkit/door_init.h"
#include "doorkit/module_resets.h"
#include "platform/reset_for_tests.h"

namespace doorkit {

void ResetForTests() {
  // The port is closed first: its close hands what it gathered to the line, which
  // must still be there, and on the clock the test set.
  ResetComDriver();
  platform::ResetForTests();
  ResetDoorSession();
  SetCommandLine({});
  ResetCallerKeys();
  ResetStatusLine();
  ResetChat();
  ResetLocalScreen();
  ForgetLastSysopLine();
  SetStandardIoIsCallers(false);
  ResetTerminalProbes();
  ForgetFailureNotice();
}

}  // namespace doorkit
