#include "ads/echo_netmail_delivery.h"

#include <list>
#include <string>
#include <vector>

#include "ads/ads_lock.h"
#include "ads/echo_import.h"
#include "ads/echo_message.h"
#include "ads/echo_reply.h"
#include "ads/echo_settings.h"
#include "ads/ftn_packet.h"
#include "ads/whole_file.h"
#include "platform/dos_file.h"
#include "platform/dos_path.h"
#include "platform/system.h"

namespace ads {
namespace {

// The byte of a taken file that its node locks while it delivers: far past any
// packet's end, so reading the packet never meets the lock. The kernel drops the lock
// when the node dies, which is how a later start tells the file is left over.
constexpr int64_t kOwnerByte = 0x7FFFFFFF;
constexpr int kNameTries = 1000;
constexpr const char* kTakenSuffix = ".pkt";

struct Taken {
  std::string name;
  platform::DosFile file;  // open, with the owner byte locked
  platform::FileCloser closer{file};
  bool read = false;  // read whole, its messages handed on
  PacketHeader header;
  std::vector<PackedMessage> rest;  // those not taken
};

bool IsTakenName(const std::string& name) {
  const std::string prefix = kNetmailTakenPrefix;
  const std::string suffix = kTakenSuffix;
  return name.size() > prefix.size() + suffix.size() &&
         platform::SameNameIgnoringCase(name.substr(0, prefix.size()), prefix) &&
         platform::SameNameIgnoringCase(name.substr(name.size() - suffix.size()), suffix);
}

// Opens the file and locks its owner byte; false when that cannot be done, as when
// a living node holds it.
bool Claim(Taken& t) {
  if (platform::FileOpen(t.name, platform::FileAccess::kReadWrite, t.file) != 0) return false;
  if (platform::FileLockRegion(t.file, kOwnerByte, 1) == 0) return true;
  (void)platform::FileClose(t.file);
  return false;
}

// A name of this process for a taken file, which no file has yet; "" when all have.
std::string FreeTakenName() {
  const std::string pid = std::to_string(platform::ProcessId());
  for (int n = 1; n < kNameTries; ++n) {
    std::string name = kNetmailTakenPrefix + pid + "." + std::to_string(n) + kTakenSuffix;
    if (!platform::FileExistsAnyAttr(name)) return name;
  }
  return "";
}

// Under the AdsLock: the files that nodes which ended while delivering left, and the
// netmail kept since, under a name of this process. A file whose lock cannot be had is
// left as it is: its node is still delivering (or the file system cannot lock, and
// then nobody can tell).
void TakeFiles(std::list<Taken>& out) {
  for (const platform::FoundFile& f : platform::ListFiles("")) {
    if (!IsTakenName(f.name)) continue;
    Taken& t = out.emplace_back();
    t.name = f.name;
    if (!Claim(t)) out.pop_back();
  }
  SettleReplacement(kNetmailInFile);
  if (!platform::FileExistsAnyAttr(kNetmailInFile)) return;
  const std::string name = FreeTakenName();
  if (name.empty()) {
    TellEcho(std::string("no free name to deliver ") + kNetmailInFile + " under: it waits");
    return;
  }
  if (int e = platform::FileRename(kNetmailInFile, name)) {
    TellEcho(std::string("cannot take ") + kNetmailInFile + ": it waits", e);
    return;
  }
  Taken& t = out.emplace_back();
  t.name = name;
  // Unlocked, it passes for a dead node's at the next start, which is what it becomes
  // if this one ends in the middle.
  if (!Claim(t)) out.pop_back();
}

// The messages of a taken file handed to DeliverNetmailReply; those it does not take
// go to the file's `rest`. A file that cannot be read whole is left unread.
void DeliverFile(Taken& t, NetmailDelivery& d) {
  std::string bytes;
  if (!ReadWholeFile(t.name, bytes)) return;
  const ReadPacket p = DecodePacket(bytes, kGatheredPacketLimits);
  if (!p.complete) {
    TellEcho(t.name + " is damaged (" + p.error + "): not delivered");
    return;
  }
  t.read = true;
  t.header = p.header;
  for (const PackedMessage& m : p.messages) {
    if (DeliverNetmailReply(m)) {
      ++d.delivered;
    } else {
      t.rest.push_back(m);
    }
  }
}

std::string Sender(const PackedMessage& m) {
  return CleanNetworkText(m.from, kMessageNameWidth) + " (" + std::to_string(m.orig_net) + "/" +
         std::to_string(m.orig_node) + ")";
}

// Under the AdsLock: what was not taken kept for the sysop, then the files read
// removed, and those that could not be read set aside. When what was not taken cannot
// be kept, each file is cut down to it, so that the next start tries that again and
// delivers no reply twice.
void Finish(std::list<Taken>& taken, NetmailDelivery& d) {
  std::vector<PackedMessage> rest;
  for (const Taken& t : taken) rest.insert(rest.end(), t.rest.begin(), t.rest.end());
  const bool kept =
      AddToKeptPacket(kNetmailKeptFile, rest, "what is no reply waits for the next start");
  if (kept) {
    d.kept = rest.size();
    for (const PackedMessage& m : rest) {
      TellEcho("netmail from " + Sender(m) + " to " + CleanNetworkText(m.to, kMessageNameWidth) +
               " is no reply to an ad of this board: kept in " + kNetmailKeptFile);
    }
  }
  for (Taken& t : taken) {
    (void)platform::FileClose(t.file);
    if (!t.read) {
      if (int e = platform::FileRename(t.name, t.name + ".bad")) {
        TellEcho("cannot rename " + t.name + " to *.bad", e);
      } else {
        TellEcho(t.name + " set aside as " + t.name + ".bad");
      }
    } else if (kept || t.rest.empty()) {
      if (int e = platform::FileDelete(t.name)) TellEcho("cannot remove " + t.name, e);
    } else if (int e = ReplaceFileWhole(t.name, EncodePacket(t.header, t.rest))) {
      TellEcho("cannot write " + t.name + ": its replies may be delivered again", e);
    }
  }
}

}  // namespace

NetmailDelivery DeliverKeptNetmail() {
  NetmailDelivery d;
  EchoSettings s;
  std::string error;
  // Settings that cannot be read were told by the import.
  if (ReadEchoSettingsFile(s, error) != EchoSettingsState::kOn) return d;
  std::list<Taken> taken;
  {
    AdsLockScope lock;
    TakeFiles(taken);
  }
  if (taken.empty()) return d;
  // Outside the AdsLock: the delivery takes it, and the host base's locks, itself.
  for (Taken& t : taken) DeliverFile(t, d);
  AdsLockScope lock;
  Finish(taken, d);
  return d;
}

}  // namespace ads
