// Room on the disk for what callers save. On a disk with none at logon the caller
// still comes in to read; the main menu says that posts and replies cannot be saved
// now, and the sysop is told once.
#pragma once

namespace ads {

// The caller's line in the main menu while there was no room at logon.
constexpr const char* kNoRoomNotice =
    "Sorry, the BBS's disk is full: posting and replying cannot be saved now.";

// At logon, after the start-up's files: looks at the room left in the door's
// directory (`files_not_made` when a missing file could not be made for want of it),
// sets NoRoomAtLogon and tells the sysop when there is none.
void CheckRoomAtLogon(bool files_not_made);

}  // namespace ads
