// This board's ads going out to the echo area: after each post, edit and delete here,
// one echomail message for every link, in binkd's outbound.
#pragma once

#include <string>
#include <vector>

#include "ads/ad_record.h"
#include "ads/echo_settings.h"
#include "ads/ftn_packet.h"

namespace ads {

// The last MSGID serial this board gave, 4 bytes little-endian.
constexpr const char* kEchoSerialFile = "echo-serial.dat";

// Where a link's messages wait while its packet is busy or cannot be written: a
// packet of their own in the door directory, "echo-held-2-250-2-0.pkt".
std::string HeldPacketName(const FtnAddress& link);

// A new MSGID of this board: its address and the next serial. With the AdsLock held.
std::string NewMsgid(const EchoSettings& s);
// Now, as a packed message's date.
std::string MessageDate();

// After a change to an ad of `category` on this board: `before` is the ad as it was
// (null for a post), `after` as it is now (null for a delete). Without ads-echo.cfg
// nothing is read or written. Under the AdsLock the ad's entry in echo-ads.dat is
// made, changed or removed and its message goes to each link, after the messages
// held for that link; a link that is busy or fails keeps them all held for the next
// export. An ad that came from another board goes out to nobody. Whatever fails is
// told on the sysop's lines, never to the caller.
void ExportAdChange(int category, const AdRecord* before, const AdRecord* after);

// With the AdsLock held: the link's held messages, then `messages`, into its packet
// in binkd's outbound; when the link is busy or its packet cannot be written, all of
// them held (or held still) for the next time. Nothing is done when there is nothing
// to send. Whatever fails is told on the sysop's lines. False when the messages are
// lost (the held packet is damaged or cannot be written).
bool SendToLinkOrHold(const EchoSettings& s, const FtnAddress& link,
                      const std::vector<PackedMessage>& messages);

}  // namespace ads
