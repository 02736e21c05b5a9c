// Lists a message base and checks its invariants.
//
//   msgbase_reader DIR NAME      DIR ends in a backslash (or is "." for here)
//
// Prints the info block, the headers in number order each with its text (decoded when
// the base codes its text), and the members each with its chain of mail; then "OK",
// or "FAULT: ..." naming the first broken invariant (hash chains, counters, the first
// and last message, the base's order, links between headers, text fields, text
// chains, free chains, member tree, members' mail chains), with exit code 1. A save
// of the door refuses every base this check calls damaged.
#include <cstdio>
#include <string>

#include "hostbbs/base_check.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: msgbase_reader DIR NAME\n");
    return 2;
  }
  std::string dir = argv[1];
  if (dir == ".") dir.clear();
  if (!dir.empty() && dir.back() != '\\' && dir.back() != '/' && dir.back() != ':') dir += '\\';
  hostbbs::BaseCheck check = hostbbs::CheckMessageBase(dir, argv[2]);
  for (const std::string& line : check.listing) std::printf("%s\n", line.c_str());
  if (!check.fault.empty()) {
    std::printf("FAULT: %s\n", check.fault.c_str());
    return 1;
  }
  std::printf("OK\n");
  return 0;
}
