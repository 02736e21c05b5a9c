// Start-up's look at what the door will change in its directory, before it changes
// anything: a door that cannot write its files would take a caller's typing and lose it.
#pragma once

#include <string>
#include <vector>

namespace ads {

// The files of the door's directory that a call may change (the directory itself
// first, for the files it creates, renames and removes), as named in it.
std::vector<std::string> FilesTheDoorWrites();

// Ends the program with a start-up error naming the first of FilesTheDoorWrites that
// the door's user cannot write, who owns it and how to mend it. Needs the rules read.
void CheckDoorFilesWritable();

}  // namespace ads
