// Chat between the sysop and the caller.
#pragma once

#include <cstdint>
#include <string>

namespace doorkit {

void DoorChat();
bool ChatActive();
void ResetChat();
// Line-chat output of one character, with word wrap at the right edge.
void ChatLineWrite(uint8_t c);
// Split-screen word wrap: `line` holds the 79 characters of a full row and `c` the
// character that did not fit; erases the last word at both ends and gives it, with
// `c`, in `carry` for the next row.
void ChatWrapWord(std::string& line, uint8_t c, std::string& carry);
// Scrolls one half (colour 15: the sysop's, 11: the caller's), keeping its last four
// rows at its top.
void ChatScrollHalf(int colour);
// Rewrites rows 1-23 of a saved 4000-byte screen to both ends.
void RepaintSaved(const uint8_t* buffer);

}  // namespace doorkit
