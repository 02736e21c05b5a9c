#include "ads/echo_reply.h"

#include <algorithm>
#include <vector>

#include "ads/ads_file.h"
#include "ads/ads_lock.h"
#include "ads/echo_export.h"
#include "ads/echo_message.h"
#include "ads/mail_reply.h"
#include "ads/remote_ads.h"
#include "ads/reply.h"
#include "ads/rules.h"
#include "doorkit/text.h"

namespace ads {
namespace {

constexpr char kKludge = '\x01';
constexpr uint16_t kPrivate = 0x0001;  // FTS-0001's private attribute

std::string NodeText(const FtnAddress& a) {
  return std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node);
}

// What a netmail reply says: the ad it answers, the addresses of its INTL, FMPT and
// TOPT kludges, its five lines and the board it came from.
struct ReplyParts {
  std::string ad_id;
  FtnAddress to, from;  // zone and point from the kludges, net and node from the header
  std::array<std::string, kTextLineCount> lines;
  std::string board;  // from the origin line; the sender's address when there is none
};

// The parts of `m`; false for echomail or a message without the ad's identity.
bool ReadReply(const PackedMessage& m, uint16_t default_zone, ReplyParts& out) {
  ReplyParts p;
  p.to = {default_zone, m.dest_net, m.dest_node, 0};
  p.from = {default_zone, m.orig_net, m.orig_node, 0};
  const std::vector<std::string_view> lines = MessageLines(m.text);
  if (!lines.empty() && lines[0].starts_with("AREA:")) return false;
  size_t body = 0;
  bool ended = false;
  for (std::string_view line : lines) {
    if (!line.empty() && line.front() == kKludge) {
      line.remove_prefix(1);
      const size_t colon = line.find(':');
      const size_t blank = line.find(' ');
      const std::string_view name = line.substr(0, std::min(colon, blank));
      const std::string_view value = line.substr(std::min(line.size(), name.size() + 1));
      if (name == kReplyKludge && p.ad_id.empty()) {
        p.ad_id = CleanNetworkText(value, kEchoAdIdWidth);
      } else if (name == "INTL") {
        // "INTL dest orig", each zone:net/node; the header holds net and node already.
        const std::string v = CleanNetworkText(value, 64);
        const size_t gap = v.find(' ');
        FtnAddress to, from;
        if (gap != std::string::npos && ParseFtnAddress(v.substr(0, gap), to) &&
            ParseFtnAddress(CleanNetworkText(v.substr(gap), 32), from)) {
          p.to.zone = to.zone;
          p.from.zone = from.zone;
        }
      } else if (name == "TOPT" || name == "FMPT") {
        const std::string v = CleanNetworkText(value, 8);
        int point = v.empty() ? -1 : 0;
        for (char c : v) point = c >= '0' && c <= '9' && point >= 0 ? point * 10 + (c - '0') : -1;
        if (point >= 0 && point <= 0xFFFF)
          (name == "TOPT" ? p.to : p.from).point = static_cast<uint16_t>(point);
      }
    } else if (line.starts_with(kEchoOriginStart)) {
      const std::string_view o = line.substr(std::string_view(kEchoOriginStart).size());
      p.board = CleanNetworkText(o.substr(0, o.rfind('(')), kEchoAdBoardWidth);
      ended = true;
    } else if (line.starts_with("---")) {
      ended = true;
    } else if (!ended && body < kTextLineCount) {
      p.lines[body++] = doorkit::WithoutControlBytes(line).substr(0, kTextLineWidth);
    }
  }
  if (p.ad_id.empty()) return false;
  if (p.board.empty()) p.board = FtnAddressText(p.from);
  out = std::move(p);
  return true;
}

// The record of this board's ad named `ad_id`, read under the AdsLock; false when
// there is none (no entry of this board's by that identity, or its ad gone).
bool FindLocalAd(const EchoSettings& s, const std::string& ad_id, AdRecord& ad) {
  AdsLockScope lock;
  EchoAdsFile f;
  if (!ReadEchoAds(f)) return false;
  const std::string own = FtnAddressText(s.address);
  for (const EchoAdEntry& e : f.entries) {
    if (e.ad_id != ad_id || e.origin != own) continue;
    if (e.category < 1 || e.category > Rules().CategoryCount) continue;
    const std::vector<uint8_t> all = ReadAllRecords(Rules().DataFileNames[e.category]);
    for (size_t off = 0; off + kAdRecordSize <= all.size(); off += kAdRecordSize) {
      const AdRecord r = DecodeAdRecord(all.data() + off);
      if (EntryIsFor(e, e.category, r)) {
        ad = r;
        return true;
      }
    }
  }
  return false;
}

}  // namespace

bool MakeNetmailReply(const EchoSettings& s, const EchoAdEntry& ad, const ReplyDraft& r,
                      std::string_view msgid, std::string_view date_time, PackedMessage& out) {
  FtnAddress to;
  if (!ParseFtnAddress(ad.origin, to)) return false;
  const FtnAddress& from = s.address;
  PackedMessage m;
  m.orig_net = from.net;
  m.orig_node = from.node;
  m.dest_net = to.net;
  m.dest_node = to.node;
  m.attribute = kPrivate;
  m.date_time = std::string(date_time);
  m.to = CleanNetworkText(r.ReplyTo, kMessageNameWidth);
  m.from = CleanNetworkText(r.ReplyFrom, kMessageNameWidth);
  m.subject = kReplySubject;
  std::string& t = m.text;
  const auto line = [&t](std::string_view l) {
    t += l;
    t += '\r';
  };
  const auto kludge = [&](std::string_view name_and_value) {
    t += kKludge;
    line(name_and_value);
  };
  kludge("INTL " + NodeText(to) + " " + NodeText(from));
  if (from.point != 0) kludge("FMPT " + std::to_string(from.point));
  if (to.point != 0) kludge("TOPT " + std::to_string(to.point));
  kludge("MSGID: " + CleanNetworkText(msgid, kEchoAdIdWidth));
  kludge(std::string(kReplyKludge) + ": " + CleanNetworkText(ad.ad_id, kEchoAdIdWidth));
  for (const std::string& l : r.ReplyLines)
    line(doorkit::WithoutControlBytes(l).substr(0, kTextLineWidth));
  line(kEchoTearLine);
  line(kEchoOriginStart + CleanNetworkText(s.board, kEchoAdBoardWidth) + " (" +
       FtnAddressText(from) + ")");
  out = std::move(m);
  return true;
}

bool SendNetmailReply(const EchoAdEntry& ad, const ReplyDraft& r) {
  const std::string poster = PosterAtBoard(r.ReplyTo, &ad);
  EchoSettings s;
  std::string error;
  if (ReadEchoSettingsFile(s, error) != EchoSettingsState::kOn) {
    TellEcho((error.empty() ? std::string("no ") + kEchoSettingsFile : error) + ": the reply to " +
             poster + " is kept");
    return false;
  }
  if (s.netmail == NetmailRoute::kNone) {
    TellEcho(std::string("no Netmail line in ") + kEchoSettingsFile + ": the reply to " + poster +
             " is kept");
    return false;
  }
  FtnAddress origin;
  if (!ParseFtnAddress(ad.origin, origin)) {
    TellEcho("\"" + ad.origin + "\" is no FTN address: the reply to " + poster + " is kept");
    return false;
  }
  // The serials are shared by every node, and so are the held packets.
  AdsLockScope lock;
  PackedMessage m;
  if (!MakeNetmailReply(s, ad, r, NewMsgid(s), MessageDate(), m)) return false;
  return SendToLinkOrHold(s, s.netmail == NetmailRoute::kVia ? s.netmail_via : origin, {m});
}

bool DeliverNetmailReply(const PackedMessage& m) {
  EchoSettings s;
  std::string error;
  if (ReadEchoSettingsFile(s, error) != EchoSettingsState::kOn) return false;
  ReplyParts p;
  if (!ReadReply(m, s.address.zone, p) || p.to != s.address) return false;
  AdRecord ad;
  if (!FindLocalAd(s, p.ad_id, ad)) return false;
  EchoAdEntry sender;
  sender.board = p.board;
  const std::string replier = PosterAtBoard(CleanNetworkText(m.from, kMessageNameWidth), &sender);
  // The reply goes through the door's own path, as a caller's here would.
  (void)SendReplyLetter(LetterTo(ad, replier, p.lines), nullptr, replier, false);
  return true;
}

}  // namespace ads
