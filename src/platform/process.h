// Running other programs: the sysop's command interpreter in the foreground, and
// short commands fed on their standard input and waited for with a time limit.
#pragma once

#include <string>
#include <vector>

namespace platform {

// The interpreter the sysop gets: COMSPEC if set, else SHELL, else /bin/sh.
std::string CommandInterpreter();

// Runs `program` with no arguments on the sysop's terminal, handed over in its
// ordinary mode, and waits for it to end; the terminal is taken back into raw mode
// and the screen redrawn afterwards. A program that cannot be started, exits
// non-zero or is killed is not an error: the door simply goes on.
void RunInterpreter(const std::string& program);

struct CommandResult {
  bool started = false;      // false: the program could not be run (`error` is errno)
  bool timed_out = false;    // still running after the limit, and ended
  bool interrupted = false;  // the door was told to end while it waited
  int exit_code = -1;        // when it exited by itself; -1 when a signal ended it
  int signal = 0;            // the signal that ended it, 0 when none
  int error = 0;
  bool Succeeded() const { return started && !timed_out && !interrupted && exit_code == 0; }
};

// Runs argv[0] (looked up on PATH when it has no '/') with the other elements as its
// arguments, without a shell. `input` is its standard input, then end of file; its
// standard output is discarded and its standard error is the door's only when that is
// not a terminal (the sysop's screen belongs to the door). It inherits no other
// descriptor of the door. Waits at most `timeout_ms`; a program still running then,
// or when SIGTERM or a hang-up reaches the door, is ended together with whatever it
// started (its own process group: SIGTERM, then SIGKILL a moment later).
CommandResult RunCommand(const std::vector<std::string>& argv, const std::string& input,
                         int timeout_ms);

}  // namespace platform
