// File operations DOS did not have, used to change shared files so that a crash at
// any instant leaves either the old or the new content under a name.
#pragma once

#include <string_view>

#include "platform/dos_file.h"

namespace platform {

// Gives the file `existing` the second name `new_name`, which must not exist yet
// (80 when it does). Both names then refer to the same content.
[[nodiscard]] int FileLinkNew(std::string_view existing, std::string_view new_name);

// Moves `from` onto `to` in one step, replacing a file of that name: at every instant
// `to` names either its old content or that of `from`.
[[nodiscard]] int FileReplace(std::string_view from, std::string_view to);

}  // namespace platform
