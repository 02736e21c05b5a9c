// The sysop's line for a file the door's user may not read or write: what, who, and
// the command that mends it.
#pragma once

#include <string>
#include <string_view>

#include "platform/file_status.h"

namespace doorkit {

enum class AccessNeed { kRead, kWrite };

// What keeps the door's user from `need`: "not writable by user bbs (owner root, mode
// 0644): chown bbs or chmod g+w", or "on a read-only file system: mount it read-write".
std::string AccessProblem(const platform::FileStatus& s, AccessNeed need);

// `shown` + ": " + AccessProblem, as in "/bbs/For_Sale.DAT: not writable by user bbs (owner root,
// mode 0644): chown bbs or chmod g+w", or the like for reading; a read-only file system is named as
// such.
std::string AccessReport(std::string_view shown, const platform::FileStatus& s, AccessNeed need);

}  // namespace doorkit
