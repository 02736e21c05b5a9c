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
#include "ads/packet_append.h"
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

// What a change does to echo-ads.dat: nothing, an entry added at the end, entry
// `index` rewritten, or entry `index` removed.
struct EntryChange {
  enum Kind { kNone, kAdd, kRewrite, kRemove } kind = kNone;
  size_t index = 0;
  EchoAdEntry entry;
};

// Decides the message for the change and what becomes of the entries. False when
// nothing goes out: a delete of an ad that never went out, a change to a remote ad.
// `f` holds the entries when there is a `before` (a post needs none of them).
bool MessageForChange(const EchoSettings& s, int category, const AdRecord* before,
                      const AdRecord* after, const EchoAdsFile& f, EchoAd& out,
                      EntryChange& change) {
  const std::string own = FtnAddressText(s.address);
  auto entry = f.entries.end();
  if (before != nullptr) {
    entry = std::find_if(f.entries.begin(), f.entries.end(),
                         [&](const EchoAdEntry& e) { return EntryIsFor(e, category, *before); });
  }
  change.index = static_cast<size_t>(entry - f.entries.begin());
  if (entry != f.entries.end() && entry->origin != own) {
    // The sysop removes a remote ad here only: its entry goes with it.
    if (after == nullptr) change.kind = EntryChange::kRemove;
    return false;
  }
  if (after == nullptr) {
    if (entry == f.entries.end()) return false;
    out = MessageFor(s, category, *before);
    out.kind = EchoAdKind::kRemove;
    out.ad_id = entry->ad_id;
    out.msgid = NewMsgid(s);
    change.kind = EntryChange::kRemove;
    return true;
  }
  out = MessageFor(s, category, *after);
  out.msgid = NewMsgid(s);
  if (entry == f.entries.end()) {
    // A post, or an edit of an ad from before the board joined the area: new to the
    // network either way.
    out.kind = EchoAdKind::kNew;
    out.ad_id = out.msgid;
    change.kind = EntryChange::kAdd;
    change.entry.category = static_cast<uint8_t>(category);
    change.entry.ad_id = out.ad_id;
    change.entry.board = s.board.substr(0, kEchoAdBoardWidth);
    change.entry.origin = own;
  } else {
    out.kind = EchoAdKind::kEdit;
    out.ad_id = entry->ad_id;
    change.kind = EntryChange::kRewrite;
    change.entry = *entry;
  }
  change.entry.post_date = after->PostDate;
  change.entry.crc = AdTextsCrc(*after);
  return true;
}

// The change on disk: an entry added or rewritten in place, a removal by a rewrite of
// the file (which the daily maintenance makes anyway).
int WriteEntryChange(EchoAdsFile& f, const EntryChange& change) {
  switch (change.kind) {
    case EntryChange::kNone:
      return 0;
    case EntryChange::kAdd:
      return AppendEchoAd(change.entry);
    case EntryChange::kRewrite:
      return RewriteEchoAd(change.index, change.entry);
    case EntryChange::kRemove:
      f.entries.erase(f.entries.begin() + static_cast<std::ptrdiff_t>(change.index));
      return WriteEchoAds(f);
  }
  return 0;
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
  return "echo-held-" + LinkFileStem(link) + ".pkt";
}

namespace {

// The messages added to the link's held packet. False, told, when they are lost.
// A held packet that cannot be read whole goes aside for the sysop, so that the
// messages after it are held in a new one rather than lost with it.
bool SetHeldAside(const std::string& held) {
  const std::string aside = AsideName(held);
  if (int e = platform::FileRename(held, aside)) {
    TellEcho("cannot set " + held + " aside", e);
    return false;
  }
  (void)platform::FileDelete(held + ".end");
  TellEcho(held + " cannot be read whole: set aside as " + aside);
  return true;
}

bool HeldPacketWhole(const std::string& held) {
  std::string bytes;
  return ReadWholeFile(held, bytes) && DecodePacket(bytes, kGatheredPacketLimits).complete;
}

bool Hold(const EchoSettings& s, const FtnAddress& link,
          const std::vector<PackedMessage>& messages) {
  if (messages.empty()) return true;
  const std::string held = HeldPacketName(link);
  const PacketHeader header = NewPacketHeader(s.address, link);
  std::string error;
  if (AppendToPacket(held, held + ".end", header, messages, error)) return true;
  if (platform::FileExistsAnyAttr(held) && !HeldPacketWhole(held) && SetHeldAside(held) &&
      AppendToPacket(held, held + ".end", header, messages, error)) {
    return true;
  }
  TellEcho("messages for " + FtnAddressText(link) + " are lost: " + error);
  return false;
}

}  // namespace

bool SendToLinkOrHold(const EchoSettings& s, const FtnAddress& link,
                      const std::vector<PackedMessage>& messages) {
  const std::string held = HeldPacketName(link);
  const std::string to = FtnAddressText(link);
  SettleReplacement(held);
  bool was_held = platform::FileExistsAnyAttr(held);
  if (!was_held && messages.empty()) return true;
  // While binkd holds the link, its held packet only grows, unread.
  if (was_held && OutboundBusy(s, link)) return Hold(s, link, messages);
  bool held_whole = true;
  std::vector<PackedMessage> sending;
  if (was_held) {
    std::string bytes;
    ReadPacket r;
    if (ReadWholeFile(held, bytes)) r = DecodePacket(bytes, kGatheredPacketLimits);
    held_whole = r.complete;
    if (held_whole) {
      sending = std::move(r.messages);
    } else if (SetHeldAside(held)) {
      // Its bytes stay for the sysop; these messages go on without them.
      held_whole = true;
      was_held = false;
    }
  }
  sending.insert(sending.end(), messages.begin(), messages.end());
  if (sending.empty()) return true;
  std::string error;
  const OutboundResult result = AddToOutbound(s, link, sending, error);
  if (result == OutboundResult::kDone) {
    if (was_held && held_whole) {
      if (int e = platform::FileDelete(held)) TellEcho("cannot delete " + held, e);
      (void)platform::FileDelete(held + ".end");
    }
    return true;
  }
  if (result == OutboundResult::kFailed) TellEcho("messages for " + to + " not sent: " + error);
  if (!held_whole) {
    TellEcho("messages for " + to + " are lost: " + held + " is damaged");
    return false;
  }
  // The held messages are in the held packet still: only the new ones join them.
  if (!Hold(s, link, messages)) return false;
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
  if (before != nullptr && !ReadEchoAds(f)) {
    TellEcho(std::string("cannot read ") + kEchoAdsFile + ": nothing sent");
    return;
  }
  EchoAd ad;
  EntryChange change;
  const bool send = MessageForChange(s, category, before, after, f, ad, change);
  if (int e = WriteEntryChange(f, change)) {
    TellEcho(std::string("cannot write ") + kEchoAdsFile, e);
  }
  if (!send) return;
  const std::string date = MessageDate();
  for (const FtnAddress& link : s.links) {
    SendToLinkOrHold(s, link, {MakeEchoMessage(ad, s.address, link, date)});
  }
}

}  // namespace ads
