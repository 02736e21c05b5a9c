// The door's messages for the network, put where binkd sends them: the packet of each
// link in binkd's outbound (the BinkleyTerm-style layout), written under the link's
// busy flag as binkd and tossers do.
#pragma once

#include <string>
#include <vector>

#include "ads/echo_settings.h"
#include "ads/ftn_packet.h"

namespace ads {

struct OutboundNames {
  std::string dir;     // outbound, outbound.ZZZ for another zone, NNNNnnnn.pnt for a point
  std::string packet;  // NNNNnnnn.out (0000pppp.out for a point): the link's bare packet
  std::string busy;    // the same name with .bsy: present while a program works on it
};
OutboundNames OutboundNamesFor(const EchoSettings& s, const FtnAddress& link);

enum class OutboundResult { kDone, kBusy, kFailed };

// Adds the messages to the link's packet (made when there is none), from this board
// to the link, dated now. kBusy, with nothing changed, while another program holds
// the busy flag; kFailed with the reason when a file cannot be written or the packet
// there is damaged (it is then left as it is). The messages go in place after the
// packet's last whole message (AppendToPacket), so binkd, whenever it sends the
// packet, sends every message before a stop whole.
OutboundResult AddToOutbound(const EchoSettings& s, const FtnAddress& link,
                             const std::vector<PackedMessage>& messages, std::string& error);

// Whether a program holds the link's busy flag now.
bool OutboundBusy(const EchoSettings& s, const FtnAddress& link);

// "2-250-2-0": the link in the names of the door's files for it.
std::string LinkFileStem(const FtnAddress& link);
// The door directory's mark of where the link's packet in the outbound ends.
std::string OutboundMarkName(const FtnAddress& link);

// `name` in the directory `dir` (one of binkd's).
std::string PathIn(const std::string& dir, const std::string& name);
bool IsDirectory(const std::string& path);

// A packet header from `from` to `to`, dated now.
PacketHeader NewPacketHeader(const FtnAddress& from, const FtnAddress& to);

}  // namespace ads
