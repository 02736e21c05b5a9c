#include "doorkit/door_session.h"

namespace doorkit {

DoorSession& Session() {
  static DoorSession session;
  return session;
}

void ResetDoorSession() { Session() = DoorSession{}; }

}  // namespace doorkit
