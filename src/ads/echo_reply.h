// Replies to ads from other boards, as FTN netmail: sent from here to the ad's board
// of origin, and taken in there as the door's own reply to the ad's poster.
#pragma once

#include <string>
#include <string_view>

#include "ads/ads_session.h"
#include "ads/echo_ads.h"
#include "ads/echo_settings.h"
#include "ads/ftn_packet.h"

namespace ads {

// The kludge that names the ad a netmail reply answers (its identity, the MSGID of
// its first post).
constexpr const char* kReplyKludge = "ZADS-REPLY";

// The netmail of reply `r` to the remote ad `ad` from this board (`s`): a private
// message from the replier to the poster as shown at the ad's origin, with INTL
// (and FMPT, TOPT for points), MSGID `msgid`, the ad's identity, the five lines, a tear
// line and this board's origin line; dated `date_time`. False when the entry's origin
// is no FTN address.
bool MakeNetmailReply(const EchoSettings& s, const EchoAdEntry& ad, const ReplyDraft& r,
                      std::string_view msgid, std::string_view date_time, PackedMessage& out);

// Sends the reply `r` to the ad of the board `ad` names, by the route ads-echo.cfg's
// Netmail line gives (held in the door directory while that packet is busy). False,
// told on the sysop's lines, when it cannot go: no Netmail line, or the packet neither
// written nor held. The caller's letter is then kept.
bool SendNetmailReply(const EchoAdEntry& ad, const ReplyDraft& r);

// A netmail reply from another board to an ad of this one, delivered as the door's
// private-mail reply to that ad's poster (kept for the sysop, as every reply is, when
// it cannot be delivered), and logged. False, with nothing done, when the message is
// no such reply: no ads echo here, echomail, addressed to another node, without the
// ad's identity, or for no ad of this board any more.
bool DeliverNetmailReply(const PackedMessage& m);

}  // namespace ads
