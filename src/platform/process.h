// Running another program in the foreground (the sysop's command interpreter).
#pragma once

#include <string>

namespace platform {

// The interpreter the sysop gets: COMSPEC if set, else SHELL, else /bin/sh.
std::string CommandInterpreter();

// Runs `program` with no arguments on the sysop's terminal, handed over in its
// ordinary mode, and waits for it to end; the terminal is taken back into raw mode
// and the screen redrawn afterwards. A program that cannot be started, exits
// non-zero or is killed is not an error: the door simply goes on.
void RunInterpreter(const std::string& program);

}  // namespace platform
