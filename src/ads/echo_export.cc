#include "ads/echo_export.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <vector>

#include "ads/ads_lock.h"
#include "ads/echo_ads.h"
#include "ads/echo_message.h"
#include "ads/echo_outbound.h"
#include "ads/echo_settings.h"
#include "ads/rules.h"
#include "ads/whole_file.h"
#include "platform/bytes.h"
#include "platform/clock.h"
#include "platform/dos_file.h"

namespace ads {

namespace {

// Seconds since 1980 by the local clock: serials never fall below it, so a lost
// serial file does not make them start again where receivers have seen them.
uint32_t ClockSerial() {
  const platform::DateTime t = platform::Now();
  // Days from 1980-01-01 (the civil-calendar count of days, March-based years).
  const int y = t.month <= 2 ? t.year - 1 : t.year;
  const int era_day = (153 * (t.month + (t.month > 2 ? -3 : 9)) + 2) / 5 + t.day - 1;
  const int64_t days = int64_t{365} * y + y / 4 - y / 100 + y / 400 + era_day - 723120;
  return static_cast<uint32_t>(((days * 24 + t.hour) * 60 + t.minute) * 60 + t.second);
}

// The next MSGID serial, kept in its file (a failure to keep it is told: the clock
// still keeps later serials apart).
uint32_t NextSerial() {
  std::string bytes;
  uint32_t last = 0;
  if (ReadWholeFile(kEchoSerialFile, bytes) && bytes.size() >= 4) {
    last = platform::GetU32(reinterpret_cast<const uint8_t*>(bytes.data()));
  }
  const uint32_t next = std::max(last + 1, ClockSerial());
  bytes.resize(std::max<size_t>(bytes.size(), 4), '\0');
  platform::PutU32(reinterpret_cast<uint8_t*>(bytes.data()), next);
  if (int e = ReplaceFileWhole(kEchoSerialFile, bytes)) {
    TellEcho(std::string("cannot write ") + kEchoSerialFile, e);
  }
  return next;
}

// This board and its links, as SEEN-BY lists them.
std::vector<NetNode> SeenBy(const EchoSettings& s) {
  std::vector<NetNode> seen{{s.address.net, s.address.node}};
  std::transform(s.links.begin(), s.links.end(), std::back_inserter(seen), [](const FtnAddress& l) {
    return NetNode{l.net, l.node};
  });
  std::sort(seen.begin(), seen.end(), [](const NetNode& a, const NetNode& b) {
    return a.net != b.net ? a.net < b.net : a.node < b.node;
  });
  seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
  return seen;
}

EchoAd MessageFor(const EchoSettings& s, int category, const AdRecord& ad) {
  EchoAd e;
  e.area = s.area;
  e.category = Rules().CategoryNames[category];
  e.post_date = ad.PostDate;
  e.anonymous = ad.Anonymous == 1;
  // An anonymous ad leaves the board with no trace of its poster.
  e.poster = e.anonymous ? "Anonymous" : ad.PosterName;
  e.heading = ad.Heading;
  e.lines = ad.TextLines;
  e.origin_board = s.board;
  e.origin_address = FtnAddressText(s.address);
  e.seen_by = SeenBy(s);
  e.path = {{s.address.net, s.address.node}};
  return e;
}

// Decides the message for the change and brings the entries up to date. False when
// nothing goes out: a delete of an ad that never went out, a change to a remote ad.
bool MessageForChange(const EchoSettings& s, int category, const AdRecord* before,
                      const AdRecord* after, EchoAdsFile& f, EchoAd& out) {
  const std::string own = FtnAddressText(s.address);
  auto entry = f.entries.end();
  if (before != nullptr) {
    entry = std::find_if(f.entries.begin(), f.entries.end(),
                         [&](const EchoAdEntry& e) { return EntryIsFor(e, category, *before); });
  }
  if (entry != f.entries.end() && entry->origin != own) {
    // The sysop removes a remote ad here only: its entry goes with it.
    if (after == nullptr) f.entries.erase(entry);
    return false;
  }
  if (after == nullptr) {
    if (entry == f.entries.end()) return false;
    out = MessageFor(s, category, *before);
    out.kind = EchoAdKind::kRemove;
    out.ad_id = entry->ad_id;
    out.msgid = NewMsgid(s);
    f.entries.erase(entry);
    return true;
  }
  out = MessageFor(s, category, *after);
  if (entry == f.entries.end()) {
    // A post, or an edit of an ad from before the board joined the area: new to the
    // network either way.
    out.kind = EchoAdKind::kNew;
    out.msgid = NewMsgid(s);
    out.ad_id = out.msgid;
    EchoAdEntry e;
    e.category = static_cast<uint8_t>(category);
    e.ad_id = out.ad_id;
    e.board = s.board.substr(0, kEchoAdBoardWidth);
    e.origin = own;
    f.entries.push_back(e);
    entry = f.entries.end() - 1;
  } else {
    out.kind = EchoAdKind::kEdit;
    out.ad_id = entry->ad_id;
    out.msgid = NewMsgid(s);
  }
  entry->post_date = after->PostDate;
  entry->crc = AdTextsCrc(*after);
  return true;
}

}  // namespace

std::string NewMsgid(const EchoSettings& s) {
  char serial[9];
  std::snprintf(serial, sizeof serial, "%08x", NextSerial());
  return FtnAddressText(s.address) + " " + serial;
}

std::string MessageDate() {
  const platform::DateTime t = platform::Now();
  return FtnMessageDate(t.year, t.month, t.day, t.hour, t.minute, t.second);
}

std::string HeldPacketName(const FtnAddress& link) {
  return "echo-held-" + std::to_string(link.zone) + "-" + std::to_string(link.net) + "-" +
         std::to_string(link.node) + "-" + std::to_string(link.point) + ".pkt";
}

bool SendToLinkOrHold(const EchoSettings& s, const FtnAddress& link,
                      std::vector<PackedMessage> messages) {
  const std::string held = HeldPacketName(link);
  const std::string to = FtnAddressText(link);
  SettleReplacement(held);
  const bool was_held = platform::FileExistsAnyAttr(held);
  if (!was_held && messages.empty()) return true;
  bool held_whole = true;
  if (was_held) {
    std::string bytes;
    ReadPacket r;
    if (ReadWholeFile(held, bytes)) r = DecodePacket(bytes, kGatheredPacketLimits);
    held_whole = r.complete;
    if (held_whole) {
      messages.insert(messages.begin(), std::make_move_iterator(r.messages.begin()),
                      std::make_move_iterator(r.messages.end()));
    } else {
      // Its bytes stay for the sysop; these messages go on without them.
      TellEcho(held + " cannot be read whole: left as it is");
    }
  }
  if (messages.empty()) return true;
  std::string error;
  const OutboundResult result = AddToOutbound(s, link, messages, error);
  if (result == OutboundResult::kDone) {
    if (was_held && held_whole) {
      if (int e = platform::FileDelete(held)) TellEcho("cannot delete " + held, e);
    }
    return true;
  }
  if (result == OutboundResult::kFailed) TellEcho("messages for " + to + " not sent: " + error);
  if (!held_whole) {
    TellEcho("messages for " + to + " are lost: " + held + " is damaged");
    return false;
  }
  if (int e = ReplaceFileWhole(held, EncodePacket(NewPacketHeader(s.address, link), messages))) {
    TellEcho("messages for " + to + " are lost: cannot write " + held, e);
    return false;
  }
  if (result == OutboundResult::kFailed) TellEcho("kept in " + held + " for the next export");
  return true;
}

void ExportAdChange(int category, const AdRecord* before, const AdRecord* after) {
  if (before == nullptr && after == nullptr) return;
  EchoSettings s;
  if (!LoadEchoSettings(s, "nothing sent")) return;
  // The ad's identity and the serials are shared by every node: one change at a time.
  AdsLockScope lock;
  EchoAdsFile f;
  if (!ReadEchoAds(f)) {
    TellEcho(std::string("cannot read ") + kEchoAdsFile + ": nothing sent");
    return;
  }
  EchoAd ad;
  const size_t entries_before = f.entries.size();
  const bool send = MessageForChange(s, category, before, after, f, ad);
  if (send || f.entries.size() != entries_before) {
    if (int e = WriteEchoAds(f)) TellEcho(std::string("cannot write ") + kEchoAdsFile, e);
  }
  if (!send) return;
  const std::string date = MessageDate();
  for (const FtnAddress& link : s.links) {
    SendToLinkOrHold(s, link, {MakeEchoMessage(ad, s.address, link, date)});
  }
}

}  // namespace ads
