// Reading a message base as a whole, for the sysop's reader tool and the tests: a
// listing of its info block, headers with their text, and members with their mail,
// and a check of its invariants (hash chains, counters, links between headers, text
// chains, free chains, member tree, members' mail chains, the base's order of
// messages). The tool checks the files; a save checks the open base with the same
// rules before it writes anything. Reads only.
#pragma once

#include <string>
#include <vector>

namespace hostbbs {

struct BaseCheck {
  std::vector<std::string> listing;
  std::string fault;       // the first broken invariant, "<file>: ..."; empty when sound
  std::string fault_file;  // the file that fault is in
};

// `prefix` is the directory with its trailing backslash, `name` the base's name.
// Never ends the program.
BaseCheck CheckMessageBase(const std::string& prefix, const std::string& name);
// The open base, locked: the files as the unlock would leave them (the caches, the
// info block and the chain heads held in memory over what is on disk). No listing. A
// read that keeps failing ends the program, as every read of the base does.
BaseCheck CheckOpenBase();

}  // namespace hostbbs
