// Reading a message base as a whole, for the sysop's reader tool and the tests: a
// listing of its info block, headers with their text, and members with their mail,
// and a check of its invariants (hash chains, counters, links between headers, text
// chains, free chains, member tree, members' mail chains, the base's order of
// messages). The tool checks the files; a save checks, with the same rules, what it
// relies on in the open base before it writes anything. Reads only.
#pragma once

#include <cstdint>
#include <functional>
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
// The open base, locked, as far as a save of a text of `text_blocks` blocks relies on
// it, with the same rules: the files' layout; the free records the save takes from
// each file and the head it leaves; the info block's counters against the record
// count and the headers read; the chain the new number heads; the base order's last
// message; the member tree, its count, and the end of the recipient's chain of mail
// (`recipient_member`, called once the tree has proved sound, gives that member's
// record, 0 for none). Reads a bounded number of headers, whatever the base holds;
// what it finds, the whole check finds too. No listing.
BaseCheck CheckOpenBaseForSave(int32_t text_blocks,
                               const std::function<int32_t()>& recipient_member);

}  // namespace hostbbs
