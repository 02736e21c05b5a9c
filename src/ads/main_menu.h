// The door's main sequence and its top menu.
#pragma once

namespace ads {

// Runs the whole call; ends the program (exit code 0) when the caller quits.
[[noreturn]] void RunDoor();

}  // namespace ads
