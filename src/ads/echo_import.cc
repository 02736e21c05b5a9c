#include "ads/echo_import.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ads/ad_batch.h"
#include "ads/ads_export.h"
#include "ads/ads_file.h"
#include "ads/ads_lock.h"
#include "ads/daily_maintenance.h"
#include "ads/date_number.h"
#include "ads/echo_ads.h"
#include "ads/echo_export.h"
#include "ads/echo_message.h"
#include "ads/echo_outbound.h"
#include "ads/echo_seen.h"
#include "ads/echo_settings.h"
#include "ads/packet_append.h"
#include "ads/rules.h"
#include "ads/whole_file.h"
#include "doorkit/text.h"
#include "platform/dos_file.h"

namespace ads {

namespace {

// Lines told one by one in a run; past them, one line says how many more there were.
constexpr size_t kToldPerRun = 20;
constexpr const char* kPacketSuffix = ".pkt";

// What becomes of a packet file once the run's changes are on disk.
struct PacketFate {
  enum Kind { kDelete, kKeepRest, kSetAside } kind = kDelete;
  std::string path;
  std::string rest;  // what stays: the header and the bytes not taken (empty: the file as it is)
  std::string why;   // why it is set aside
};

struct Import {
  Import(const EchoSettings& settings, ImportCounts& c) : s(settings), counts(c) {}
  const EchoSettings& s;
  ImportCounts& counts;
  int32_t today = 0;
  size_t budget = kImportMessagesPerRun;
  size_t told = 0;
  // echo-ads.dat: every entry read or made in the run; `current` says which still
  // stand. Superseded ones stay on disk until the ads are written, so that a stop in
  // between leaves no record that came from elsewhere without its entry.
  EchoAdsFile ads;
  std::vector<bool> current;
  std::unordered_multimap<std::string, size_t> by_id;
  bool entries_added = false, entries_dropped = false;
  EchoSeen seen;
  AdBatch batch;
  std::vector<std::vector<PackedMessage>> forwards;  // by link, as s.links
  std::vector<PacketFate> fates;
};

// A line for the sysop, unless the run has told its share already.
void Tell(Import& im, const std::string& what, int code = 0) {
  if (im.told++ < kToldPerRun) TellEcho(what, code);
}

void Skip(Import& im, const std::string& why) {
  ++im.counts.skipped;
  Tell(im, why);
}

// A zone of 0 (a packet from software that writes none) is this board's zone.
FtnAddress InZone(FtnAddress a, uint16_t zone) {
  if (a.zone == 0) a.zone = zone;
  return a;
}

std::string Folded(std::string_view name) {
  std::string t = doorkit::UpperCase(name);
  const size_t b = t.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  return t.substr(b, t.find_last_not_of(' ') - b + 1);
}

int CategoryNamed(std::string_view name) {
  const std::string want = Folded(name);
  const AdsRules& r = Rules();
  for (int i = 1; i <= r.CategoryCount; ++i) {
    if (!want.empty() && Folded(r.CategoryNames[i]) == want) return i;
  }
  return 0;
}

// The local category for a network category: the one a Map line names, else the one
// of the same name, else the Unknown one; 0 when none of these is a category here.
int CategoryFor(const EchoSettings& s, std::string_view network_name) {
  const std::string name = Folded(network_name);
  for (const auto& [from, to] : s.category_map) {
    if (Folded(from) == name) {
      if (int c = CategoryNamed(to)) return c;
    }
  }
  if (int c = CategoryNamed(name)) return c;
  return s.unknown_category.empty() ? 0 : CategoryNamed(s.unknown_category);
}

// The board a message comes from: its origin line's address, else its MSGID's.
std::string SenderOf(const EchoAd& ad) {
  if (!ad.origin_address.empty()) return ad.origin_address;
  FtnAddress a;
  const std::string_view id = ad.msgid;
  return ParseFtnAddress(id.substr(0, id.find(' ')), a) ? FtnAddressText(a) : std::string();
}

void AddEntry(Import& im, const EchoAdEntry& e) {
  im.ads.entries.push_back(e);
  im.current.push_back(true);
  im.by_id.emplace(e.ad_id, im.ads.entries.size() - 1);
  im.entries_added = true;
}

void DropEntry(Import& im, size_t i) {
  im.current[i] = false;
  im.entries_dropped = true;
}

// Whether the ad is here: then its standing entry and its record's number.
bool FindAd(Import& im, const std::string& ad_id, size_t& entry, int64_t& record) {
  const auto [first, last] = im.by_id.equal_range(ad_id);
  for (auto it = first; it != last; ++it) {
    if (!im.current[it->second]) continue;
    const EchoAdEntry& e = im.ads.entries[it->second];
    record = FindBatchAd(im.batch, e.category, e.post_date, e.crc);
    if (record >= 0) {
      entry = it->second;
      return true;
    }
  }
  return false;
}

void TakeNew(Import& im, const EchoAd& ad, const std::string& sender) {
  const std::string what = "the ad \"" + ad.heading + "\" from " + sender;
  size_t entry = 0;
  int64_t record = 0;
  if (FindAd(im, ad.ad_id, entry, record)) {
    ++im.counts.duplicates;
    return;
  }
  if (IsoDate(ad.post_date).empty()) {
    Skip(im, what + " has no date (" + std::to_string(ad.post_date) + "): not taken");
    return;
  }
  if (IsExpiredOn(ad.post_date, im.today, Rules().RetentionMonths)) {
    ++im.counts.expired;
    return;
  }
  const int c = CategoryFor(im.s, ad.category);
  if (c == 0) {
    Skip(im,
         what + " is for category \"" + ad.category + "\", which this board has not: not taken");
    return;
  }
  AdRecord r;
  r.PosterName = ad.poster;
  r.PostDate = ad.post_date;
  r.Anonymous = ad.anonymous ? 1 : 0;
  r.Heading = ad.heading;
  r.TextLines = ad.lines;
  if (!AppendBatchAd(im.batch, c, r)) {
    Skip(im, what + ": category \"" + Rules().CategoryNames[c] + "\" is full, not taken");
    return;
  }
  // Entries of the ad whose record is gone (a run that stopped half-way) give way.
  const auto [first, last] = im.by_id.equal_range(ad.ad_id);
  for (auto it = first; it != last; ++it) {
    if (im.current[it->second]) DropEntry(im, it->second);
  }
  EchoAdEntry e;
  e.category = static_cast<uint8_t>(c);
  e.post_date = r.PostDate;
  e.crc = AdTextsCrc(r);
  e.ad_id = ad.ad_id;
  e.board = (ad.origin_board.empty() ? sender : ad.origin_board).substr(0, kEchoAdBoardWidth);
  e.origin = sender.substr(0, kEchoAdOriginWidth);
  AddEntry(im, e);
  ++im.counts.added;
}

// An edit or removal counts only from the board the ad came from.
void TakeChange(Import& im, const EchoAd& ad, const std::string& sender) {
  size_t entry = 0;
  int64_t record = 0;
  if (!FindAd(im, ad.ad_id, entry, record) || im.ads.entries[entry].origin != sender) {
    ++im.counts.unknown;
    return;
  }
  const EchoAdEntry old = im.ads.entries[entry];
  DropEntry(im, entry);
  if (ad.kind == EchoAdKind::kRemove) {
    RemoveBatchAd(im.batch, old.category, record);
    ++im.counts.removed;
    return;
  }
  AdRecord r = BatchAd(im.batch, old.category, record);
  r.Heading = ad.heading;
  r.TextLines = ad.lines;
  ChangeBatchAd(im.batch, old.category, record, r);
  EchoAdEntry e = old;
  e.crc = AdTextsCrc(r);
  AddEntry(im, e);
  ++im.counts.changed;
}

bool Before(const NetNode& a, const NetNode& b) {
  return a.net != b.net ? a.net < b.net : a.node < b.node;
}

// Passes the message on to every link that is not in its SEEN-BY and did not send it,
// with this board and those links added to SEEN-BY and this board to PATH.
void Forward(Import& im, const PackedMessage& m, const EchoAd& ad, const FtnAddress& from) {
  const EchoSettings& s = im.s;
  const NetNode self{s.address.net, s.address.node};
  std::vector<NetNode> seen_by = ad.seen_by;
  std::vector<size_t> targets;
  for (size_t i = 0; i < s.links.size(); ++i) {
    const FtnAddress& link = s.links[i];
    const NetNode nn{link.net, link.node};
    if (link == from || link == s.address ||
        std::find(ad.seen_by.begin(), ad.seen_by.end(), nn) != ad.seen_by.end()) {
      continue;
    }
    targets.push_back(i);
    seen_by.push_back(nn);
  }
  if (targets.empty()) return;
  seen_by.push_back(self);
  std::sort(seen_by.begin(), seen_by.end(), Before);
  seen_by.erase(std::unique(seen_by.begin(), seen_by.end()), seen_by.end());
  std::vector<NetNode> path = ad.path;
  if (path.empty() || !(path.back() == self)) path.push_back(self);
  PackedMessage out = m;
  out.text = WithSeenByAndPath(m.text, seen_by, path);
  out.orig_net = s.address.net;
  out.orig_node = s.address.node;
  for (size_t i : targets) {
    out.dest_net = s.links[i].net;
    out.dest_node = s.links[i].node;
    im.forwards[i].push_back(out);
    ++im.counts.forwarded;
  }
}

// The point a netmail message is addressed to: its TOPT kludge, else 0 (-1 for a TOPT
// that names no point).
int32_t ToPoint(const PackedMessage& m) {
  constexpr std::string_view kTopt = "\x01TOPT ";
  const size_t at = m.text.find(kTopt);
  if (at == std::string::npos || (at != 0 && m.text[at - 1] != '\r')) return 0;
  std::string_view value = std::string_view(m.text).substr(at + kTopt.size());
  value = value.substr(0, value.find('\r'));
  value = value.substr(0, value.find_last_not_of(' ') + 1);
  int32_t point = 0;
  return doorkit::ParseNumberAfterBlanks(value, point) && point >= 0 && point <= 0xFFFF ? point
                                                                                        : -1;
}

// False when the message cannot be taken now; it then waits for the next run.
bool TakeMessage(Import& im, const PackedMessage& m, const FtnAddress& from) {
  const EchoSettings& s = im.s;
  if (!IsEchomail(m)) {
    const int32_t point = ToPoint(m);
    if (m.dest_net != s.address.net || m.dest_node != s.address.node || point != s.address.point) {
      const std::string to = std::to_string(m.dest_net) + "/" + std::to_string(m.dest_node) +
                             (point != 0 ? "." + std::to_string(point) : std::string());
      Skip(im, "netmail to " + to + " from " + FtnAddressText(from) +
                   " is not for this board: dropped");
      return true;
    }
    if (!TakeNetmail(m)) return false;
    ++im.counts.netmail;
    return true;
  }
  EchoAd ad;
  std::string error;
  if (!ReadEchoAd(m, ad, error)) {
    Skip(im, "a message from " + FtnAddressText(from) + " is no ad: " + error);
    return true;
  }
  if (Folded(ad.area) != Folded(s.area)) {
    Skip(im, "a message from " + FtnAddressText(from) + " is for the area " + ad.area + ", not " +
                 s.area);
    return true;
  }
  // Without an origin line no SEEN-BY can be added to pass the message on.
  const std::string sender = SenderOf(ad);
  if (!ad.has_origin || sender.empty()) {
    Skip(im, "a message from " + FtnAddressText(from) + " has no origin line with its board");
    return true;
  }
  if (sender == FtnAddressText(s.address) || SeenBefore(im.seen, ad.msgid)) {
    ++im.counts.duplicates;
    return true;
  }
  if (ad.kind == EchoAdKind::kNew) {
    TakeNew(im, ad, sender);
  } else {
    TakeChange(im, ad, sender);
  }
  Forward(im, m, ad, from);
  return true;
}

// A packet set aside counts as a message towards the run's bound, so that a flood of
// bad packets is bounded too.
void SetAside(Import& im, const std::string& path, const std::string& why, std::string rest = {}) {
  ++im.counts.set_aside;
  if (im.budget > 0) --im.budget;
  im.fates.push_back({PacketFate::kSetAside, path, std::move(rest), why});
}

// The first bytes of a file, up to `n`.
bool ReadHead(const std::string& path, size_t n, std::string& out) {
  platform::DosFile f;
  if (platform::FileOpen(path, platform::FileAccess::kRead, f) != 0) return false;
  platform::FileCloser closer(f);
  out.assign(n, '\0');
  size_t done = 0;
  if (platform::FileReadAt(f, 0, out.data(), n, done) != 0) return false;
  out.resize(done);
  return true;
}

void TakePacket(Import& im, const platform::FoundFile& found) {
  const EchoSettings& s = im.s;
  const std::string path = PathIn(s.inbound, found.name);
  if (found.size > kMaxImportPacketBytes) {
    SetAside(im, path, "larger than " + std::to_string(kMaxImportPacketBytes) + " bytes");
    return;
  }
  std::string bytes;
  if (!ReadHead(path, kPacketHeaderSize, bytes)) {
    Tell(im, "cannot read " + path + ": left for the next run");
    return;
  }
  const ReadPacket head = DecodePacket(bytes);
  if (!head.has_header) {
    SetAside(im, path, head.error);
    return;
  }
  const FtnAddress from = InZone(head.header.orig, s.address.zone);
  // Another program's packet in a shared inbound (a tosser's, for the board's node
  // when the door is a point of it) is none of the door's business.
  if (InZone(head.header.dest, s.address.zone) != s.address) return;
  if (std::find(s.links.begin(), s.links.end(), from) == s.links.end()) {
    SetAside(im, path, "it comes from " + FtnAddressText(from) + ", which is no Link");
    return;
  }
  if (!ReadWholeFile(path, bytes)) {
    Tell(im, "cannot read " + path + ": left for the next run");
    return;
  }
  PacketLimits limits;
  limits.max_messages = im.budget;
  const ReadPacket r = DecodePacket(bytes, limits);
  size_t taken = 0;
  while (taken < r.messages.size() && TakeMessage(im, r.messages[taken], from)) ++taken;
  im.counts.messages += taken;
  im.budget -= std::min(im.budget, std::max<size_t>(taken, 1));
  const size_t end = taken == 0 ? kPacketHeaderSize : r.message_ends[taken - 1];
  std::string rest = bytes.substr(0, kPacketHeaderSize) + bytes.substr(end);
  if (taken < r.messages.size() || r.at_message_limit) {
    // The rest waits for the next run; with nothing taken the packet stays as it is.
    im.counts.more_waiting = true;
    if (taken > 0) im.fates.push_back({PacketFate::kKeepRest, path, std::move(rest), ""});
  } else if (!r.complete) {
    SetAside(im, path, r.error, taken == 0 ? std::string() : std::move(rest));
  } else {
    im.fates.push_back({PacketFate::kDelete, path, "", ""});
  }
}

void Settle(Import& im, const PacketFate& f) {
  if (f.kind == PacketFate::kDelete) {
    if (int e = platform::FileDelete(f.path)) Tell(im, "cannot delete " + f.path, e);
    return;
  }
  if (f.kind == PacketFate::kKeepRest) {
    if (int e = ReplaceFileWhole(f.path, f.rest)) Tell(im, "cannot write " + f.path, e);
    return;
  }
  const std::string aside = AsideName(f.path);
  int e = 0;
  if (f.rest.empty()) {
    e = platform::FileRename(f.path, aside);
  } else if ((e = WriteFileCommitted(aside, f.rest)) == 0) {
    e = platform::FileDelete(f.path);
  }
  if (e != 0) {
    Tell(im, "cannot set " + f.path + " aside (" + f.why + ")", e);
  } else {
    Tell(im, f.path + " set aside as " + aside + ": " + f.why);
  }
}

// The inbound's packets, oldest first; a packet whose rewrite stopped half-way is
// settled first.
std::vector<platform::FoundFile> InboundPackets(const EchoSettings& s) {
  const auto ends_with = [](const std::string& name, std::string_view suffix) {
    return name.size() > suffix.size() &&
           doorkit::UpperCase(std::string_view(name).substr(name.size() - suffix.size())) ==
               doorkit::UpperCase(suffix);
  };
  const std::string settling = ReplacementName(kPacketSuffix);
  std::vector<platform::FoundFile> files = platform::ListFiles(s.inbound);
  bool settled = false;
  for (const platform::FoundFile& f : files) {
    if (ends_with(f.name, settling)) {
      const std::string replaced = f.name.substr(0, f.name.size() - settling.size());
      SettleReplacement(PathIn(s.inbound, replaced + kPacketSuffix));
      settled = true;
    }
  }
  if (settled) files = platform::ListFiles(s.inbound);
  std::vector<platform::FoundFile> packets;
  for (platform::FoundFile& f : files) {
    if (ends_with(f.name, kPacketSuffix)) packets.push_back(std::move(f));
  }
  std::sort(packets.begin(), packets.end(), [](const auto& a, const auto& b) {
    return a.dos_time != b.dos_time ? a.dos_time < b.dos_time : a.name < b.name;
  });
  return packets;
}

bool Load(Import& im) {
  if (!ReadEchoAds(im.ads)) {
    TellEcho(std::string("cannot read ") + kEchoAdsFile + ": nothing taken");
    return false;
  }
  if (!ReadEchoSeen(im.seen)) {
    TellEcho(std::string("cannot read ") + kEchoSeenFile + ": nothing taken");
    return false;
  }
  im.current.assign(im.ads.entries.size(), true);
  for (size_t i = 0; i < im.ads.entries.size(); ++i) im.by_id.emplace(im.ads.entries[i].ad_id, i);
  return true;
}

// echo-ads.dat with the entries that stand (or with all, the superseded ones too).
int WriteEntries(const Import& im, bool all) {
  if (all) return WriteEchoAds(im.ads);
  EchoAdsFile f;
  f.tail = im.ads.tail;
  for (size_t i = 0; i < im.ads.entries.size(); ++i) {
    if (im.current[i]) f.entries.push_back(im.ads.entries[i]);
  }
  return WriteEchoAds(f);
}

// The run's changes on disk, in an order that a stop anywhere leaves safe: the entries
// first (also those superseded), the ads, the entries that stand; then what goes on to
// the links; then the MSGIDs taken; the packets last, so that what is not yet done is
// read again, and found seen where it was.
void Finish(Import& im) {
  if (im.entries_added || im.entries_dropped) {
    if (int e = WriteEntries(im, true)) {
      TellEcho(std::string("cannot write ") + kEchoAdsFile + ": nothing taken this time", e);
      return;
    }
  }
  WriteAdBatch(im.batch);
  if (im.entries_dropped) {
    if (int e = WriteEntries(im, false)) TellEcho(std::string("cannot write ") + kEchoAdsFile, e);
  }
  for (size_t i = 0; i < im.s.links.size(); ++i) {
    SendToLinkOrHold(im.s, im.s.links[i], im.forwards[i]);
  }
  if (im.seen.changed) {
    if (int e = WriteEchoSeen(im.seen)) TellEcho(std::string("cannot write ") + kEchoSeenFile, e);
  }
  for (const PacketFate& f : im.fates) Settle(im, f);
  if (im.told > kToldPerRun) {
    TellEcho("and " + std::to_string(im.told - kToldPerRun) +
             " more lines of this import, not told one by one");
  }
}

}  // namespace

ImportCounts ImportEchoAds() {
  ImportCounts counts;
  EchoSettings s;
  if (!LoadEchoSettings(s, "nothing taken")) return counts;
  // The categories, echo-ads.dat and echo-seen.dat change together: one hold of the
  // lock, for a run of bounded length.
  AdsLockScope lock;
  Import im(s, counts);
  im.today = TodayDateNumber();
  im.forwards.resize(s.links.size());
  if (!Load(im)) return counts;
  counts.ran = true;
  if (!IsDirectory(s.inbound)) {
    TellEcho("no inbound directory " + s.inbound + ": nothing taken");
  } else {
    for (const platform::FoundFile& f : InboundPackets(s)) {
      if (im.budget == 0) {
        counts.more_waiting = true;
        break;
      }
      TakePacket(im, f);
    }
  }
  Finish(im);
  return counts;
}

bool TakeNetmail(const PackedMessage& m) {
  return AddToKeptPacket(kNetmailInFile, {m}, "netmail left in the inbound");
}

bool AddToKeptPacket(const std::string& file, const std::vector<PackedMessage>& ms,
                     const std::string& if_not) {
  if (ms.empty()) return true;
  const PackedMessage& m = ms.front();
  const PacketHeader header =
      NewPacketHeader({0, m.orig_net, m.orig_node, 0}, {0, m.dest_net, m.dest_node, 0});
  std::string error;
  if (!AppendToPacket(file, file + ".end", header, ms, error)) {
    TellEcho(error + "; " + if_not);
    return false;
  }
  return true;
}

}  // namespace ads
