// Files named `<name>.<process id>` that a process writes beside `<name>` and then
// moves into place: a process that dies in between leaves its file behind.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Removes the files `<name>.<id>` beside each of the DOS paths `dos_paths` whose
// process no longer runs and that nobody has changed for a minute (a process of another
// machine sharing the directory may have the same id, and its file lives for an
// instant). Files of this process are left alone. Each directory is read once.
void RemoveOrphanedPidFiles(const std::vector<std::string>& dos_paths);

}  // namespace platform
