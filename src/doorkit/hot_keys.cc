/*
 * Turns a scan code handed over by DoorLocalKey into an immediate action inside the key wait; when
 * it returns, DoorGetKey starts a fresh wait with its idle count back at zero.
 */
#include "doorkit/hot_keys.h"

#include "doorkit/chat.h"
#include "doorkit/dos_shell.h"
#include "doorkit/session_clock.h"
#include "doorkit/status_line.h"
#include "platform/key_decoder.h"
#include "platform/program_end.h"

namespace doorkit {

void DoorHotKey(uint8_t scan_code) {
  switch (scan_code) {
    case platform::scan::kAltD:
      DoorDosShell();
      break;
    case platform::scan::kF6:
      AdjustMinutesLeft(-5);
      DoorStatusLine(false);
      break;
    case platform::scan::kF7:
      AdjustMinutesLeft(5);
      DoorStatusLine(false);
      break;
    case platform::scan::kF9:
      // Control does not come back from here, so the case needs no break to keep it out of F10's
      // chat.
      platform::EndProgram(0);
    case platform::scan::kF10:
      if (!ChatActive()) DoorChat();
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
