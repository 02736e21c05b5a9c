#include "doorkit/hot_keys.h"

#include "doorkit/chat.h"
#include "doorkit/door_init.h"
#include "doorkit/door_session.h"
#include "doorkit/dos_shell.h"
#include "doorkit/session_clock.h"
#include "doorkit/status_line.h"
#include "platform/key_decoder.h"
#include "platform/program_end.h"
#include "platform/system.h"

namespace doorkit {

bool SysopKeysSetting() {
  auto v = platform::GetEnv(kSysopKeysVariable);
  return v && !v->empty() && *v != "0";
}

bool SysopKeysAllowed() {
  // A remote session only has a keyboard that is not the caller's line (the console
  // is not opened on it); the door's own local logon is typed at the sysop's. A local
  // session that a drop file asked for may be a caller on the host's pty.
  return Session().BaudRate != 0 || LocalLogon() || SysopKeysSetting();
}

void DoorHotKey(uint8_t scan_code) {
  switch (scan_code) {
    case platform::scan::kAltD:
      if (SysopKeysAllowed()) DoorDosShell();
      break;
    case platform::scan::kF6:
    case platform::scan::kF7:
      if (!SysopKeysAllowed()) break;
      AdjustMinutesLeft(scan_code == platform::scan::kF6 ? -5 : 5);
      DoorStatusLine(false);
      break;
    case platform::scan::kF9:
      platform::EndProgram(0);
    case platform::scan::kF10:
      if (SysopKeysAllowed() && !ChatActive()) DoorChat();
      break;
    case platform::scan::kHome:
      SetStatusHelpShown(!StatusHelpShown());
      DoorStatusLine(true);
      break;
    default:
      break;
  }
}

}  // namespace doorkit
