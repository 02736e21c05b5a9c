// Chat is not built yet: F10 does nothing.
#include "doorkit/chat.h"

namespace doorkit {
void DoorChat() {}
bool ChatActive() { return false; }
void ResetChat() {}
void RepaintSaved(const uint8_t*) {}
}  // namespace doorkit
