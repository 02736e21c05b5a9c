/*
 * Loads the known MSGIDs into a list that keeps their order and a set that answers lookups, adds
 * new ones to both, and writes the tail of the list back.
 */
#include "ads/echo_seen.h"

#include "ads/whole_file.h"
#include "platform/dos_file.h"

namespace ads {

bool ReadEchoSeen(EchoSeen& seen) {
  SettleReplacement(kEchoSeenFile);
  if (!platform::FileExistsAnyAttr(kEchoSeenFile)) return true;
  std::string bytes;
  if (!ReadWholeFile(kEchoSeenFile, bytes)) return false;
  std::string_view text = bytes;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A repeated line keeps its first place, and list and set hold the same MSGIDs.
    if (!line.empty() && seen.known.emplace(line).second) seen.order.emplace_back(line);
  }
  return true;
}

bool SeenBefore(EchoSeen& seen, std::string_view msgid) {
  if (!seen.known.emplace(msgid).second) return true;
  seen.order.emplace_back(msgid);
  seen.changed = true;
  return false;
}

int WriteEchoSeen(const EchoSeen& seen) {
  // With 10003 entries `first` is 3, dropping the three oldest; the comparison keeps the unsigned
  // subtraction from wrapping.
  const size_t first = seen.order.size() > kEchoSeenKept ? seen.order.size() - kEchoSeenKept : 0;
  std::string bytes;
  for (size_t i = first; i < seen.order.size(); ++i) {
    bytes += seen.order[i];
    bytes += "\r\n";
  }
  return ReplaceFileWhole(kEchoSeenFile, bytes);
}

}  // namespace ads
