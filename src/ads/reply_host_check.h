// What a reply needs of the host's files, said to the sysop in full when it is missing:
// where CONFIG.SL2 was looked for, and which host file the door's user cannot write.
#pragma once

#include <cstdint>
#include <string>

namespace ads {

// The sysop's line when HostConfigOpen failed: CONFIG.SL2 not where the door looked
// (the door's directory, then SLBBS), or found but NODES.SL2 not opened; and how to
// mend it (SLBBS, or ZORVIK_REPLY_COMMAND on a host without this MAIL base).
std::string HostConfigFailure();

// The sysop's line when UsersOpen failed after HostConfigOpen: which user file, and
// why when it is not the door's user's to write.
std::string UsersFailure();

// After HostConfigOpen and the subboard list: false, with the sysop told which, when
// a host file the reply will write (NODES.SL2, USER.SL2, ALIAS.SL2, the MAIL base of
// `mail_subboard` when it is known) is there but not writable by the door's user.
bool HostFilesWritableForReply(const uint8_t* mail_subboard);

}  // namespace ads
