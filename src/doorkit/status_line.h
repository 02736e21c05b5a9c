// The sysop's status line on screen rows 24-25 (local screen only).
#pragma once

namespace doorkit {

void DoorStatusLine(bool clear);

bool StatusHelpShown();
void SetStatusHelpShown(bool shown);

}  // namespace doorkit
