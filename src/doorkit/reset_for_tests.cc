#include "doorkit/reset_for_tests.h"

#include "doorkit/chat.h"
#include "doorkit/console.h"
#include "doorkit/door_init.h"
#include "doorkit/door_session.h"
#include "doorkit/failure_notice.h"
#include "doorkit/key_input.h"
#include "doorkit/local_screen.h"
#include "doorkit/serial_driver.h"
#include "doorkit/status_line.h"
#include "doorkit/terminal_detect.h"
#include "platform/reset_for_tests.h"

namespace doorkit {

void ResetForTests() {
  platform::ResetForTests();
  ResetDoorSession();
  SetCommandLine({});
  ResetComDriver();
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
