/*
 * Builds the session record on first use; a reset also clears the drop-file lines.
 */
#include "doorkit/door_session.h"

#include "platform/line_choice.h"

namespace doorkit {

DoorSession& Session() {
  static DoorSession session;
  return session;
}

void ResetDoorSession() {
  Session() = DoorSession{};
  platform::ClearDropFileLines();
}

}  // namespace doorkit
