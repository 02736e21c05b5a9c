// The echo area's messages taken in: from binkd's secure inbound, the new ads, edits
// and removals of the other boards filed into this board's categories, each message
// new here passed on to the links that have not seen it, and the netmail for this
// board kept for later.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ads/ftn_packet.h"

namespace ads {

// At most this many messages are read from the inbound in one run (a packet without
// messages counts as one); the rest wait in their packets, byte for byte, for the
// next run.
constexpr size_t kImportMessagesPerRun = 1000;
// A packet file larger than this is not read but set aside.
constexpr int64_t kMaxImportPacketBytes = int64_t{64} << 20;
// The netmail for this board, appended as it comes, in a packet of its own in the door
// directory.
constexpr const char* kNetmailInFile = "echo-netmail-in.pkt";

struct ImportCounts {
  bool ran = false;     // the settings and the door's echo files were read
  size_t messages = 0;  // read from packets
  size_t added = 0, changed = 0, removed = 0;
  size_t duplicates = 0;  // seen before, or this board's own come back round
  size_t unknown = 0;     // an edit or removal of no ad here, or not from its board
  size_t expired = 0;     // new ads older than this board keeps ads
  size_t skipped = 0;     // not taken, each told on the sysop's lines
  size_t forwarded = 0;   // copies passed on to links
  size_t netmail = 0;
  size_t set_aside = 0;  // packets renamed *.bad
  bool more_waiting = false;
};

// One run, under the AdsLock: every *.pkt file (any case) of the inbound from a `Link`
// to this board's `Address`, oldest first, up to kImportMessagesPerRun messages; then
// the messages held for links that can take them now. A packet taken whole is
// deleted; one taken in part keeps what is left. A packet that cannot be read (short,
// damaged, too large) or that comes from no link is renamed *.bad beside it (from
// where its fault begins, when messages before it were taken), and the sysop told.
// Packets for other addresses are left alone. Without ads-echo.cfg nothing is read or
// written.
ImportCounts ImportEchoAds();

// A netmail message to this board, appended to kNetmailInFile. False, with the sysop
// told and nothing changed, when that file is damaged or cannot be written: the
// message then stays in its packet.
bool TakeNetmail(const PackedMessage& m);

// The messages appended to the packet `file` of the door directory (made when
// missing), replaced whole. False, with the sysop told (what stays where, `if_not`)
// and nothing changed, when that file is damaged or cannot be written.
bool AddToKeptPacket(const std::string& file, const std::vector<PackedMessage>& ms,
                     const std::string& if_not);

}  // namespace ads
