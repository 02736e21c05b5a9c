// Chat between the sysop and the caller.
#pragma once

#include <cstdint>

namespace doorkit {

void DoorChat();
bool ChatActive();
void ResetChat();
// Rewrites rows 1-23 of a saved 4000-byte screen to both ends.
void RepaintSaved(const uint8_t* buffer);

}  // namespace doorkit
