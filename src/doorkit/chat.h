// Chat between the sysop and the caller.
#pragma once

#include <cstdint>
#include <string>

namespace doorkit {

void DoorChat();
bool ChatActive();
// Split-screen word wrap: `line` holds the 79 characters of a full row and `c` the
// character that did not fit; erases the last word at both ends and gives it, with
// `c`, in `carry` for the next row.
void ChatWrapWord(std::string& line, uint8_t c, std::string& carry);
// Rewrites rows 1-23 of a saved 4000-byte screen to both ends.
void RepaintSaved(const uint8_t* buffer);

}  // namespace doorkit
