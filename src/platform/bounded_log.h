// Append-only text logs that several processes write at once and that never grow
// without bound.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Appends `text` to the file `path` (created with mode 0666 less the umask) in one
// write with O_APPEND, so lines of several processes never interleave. When the file
// has already reached `limit` bytes it is first renamed to `path` + ".old", replacing
// an older one, so the two together stay near twice the limit. False when the line
// could not be written (a file this call made for it is removed again, so a full disk
// is not left an empty log); nothing else is reported.
bool AppendBoundedLog(const std::string& path, std::string_view text, int64_t limit);

}  // namespace platform
