// echo-seen.dat: the MSGIDs of the messages this board has taken from the echo area,
// one a line, the newest last, so that a copy that comes again (round a ring of
// boards, or resent) is dropped.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace ads {

constexpr const char* kEchoSeenFile = "echo-seen.dat";
// How many MSGIDs the file keeps: the newest.
constexpr size_t kEchoSeenKept = 10000;

struct EchoSeen {
  std::vector<std::string> order;  // oldest first
  std::unordered_set<std::string> known;
  bool changed = false;
};

// The file (none there: nothing seen yet). False when it cannot be read. Lines end in
// CR LF or LF; empty ones are passed over.
bool ReadEchoSeen(EchoSeen& seen);
// Whether `msgid` was seen; if not, it is from now on.
bool SeenBefore(EchoSeen& seen, std::string_view msgid);
// Replaces the file whole with the newest kEchoSeenKept MSGIDs; 0, or the DOS error of
// what failed.
int WriteEchoSeen(const EchoSeen& seen);

}  // namespace ads
