// Packets this program adds to (a link's packet in binkd's outbound, the messages held
// for a link): new messages written in place after the last whole message, so that an
// add costs the same however many messages wait before it.
#pragma once

#include <string>
#include <vector>

#include "ads/ftn_packet.h"

namespace ads {

// Adds `messages` to the packet file `path`: after its last whole message, then the
// end marker, its header and earlier messages untouched, on disk before it returns. A
// missing packet is made with `header`, through a copy beside it. The small file
// `mark` (in the door directory) keeps the packet's size after the last add, so that
// the next add need not read the packet: one that is not as the mark says (another
// program added to it, a stop came between) is read whole once, and one that is not
// whole then is left as it is. False, with the reason in `error` and the packet as it
// was up to its last whole message, when it is damaged or cannot be written.
bool AppendToPacket(const std::string& path, const std::string& mark, const PacketHeader& header,
                    const std::vector<PackedMessage>& messages, std::string& error);

}  // namespace ads
