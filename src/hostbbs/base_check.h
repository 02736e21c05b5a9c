// Reading a message base as a whole, for the sysop's reader tool and the tests: a
// listing of its info block, headers with their text, and members with their mail,
// and a check of its invariants (hash chains, counters, links between headers, text
// chains, free chains, member tree, members' mail chains). Reads only; never ends the
// program.
#pragma once

#include <string>
#include <vector>

namespace hostbbs {

struct BaseCheck {
  std::vector<std::string> listing;
  std::string fault;  // the first broken invariant; empty when the base is sound
};

// `prefix` is the directory with its trailing backslash, `name` the base's name.
BaseCheck CheckMessageBase(const std::string& prefix, const std::string& name);

}  // namespace hostbbs
