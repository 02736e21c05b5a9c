/*
 * Keeps the one session record; a reset assigns defaults in place, so held references stay valid.
 */
#include "doorkit/door_session.h"

#include "doorkit/module_resets.h"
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
