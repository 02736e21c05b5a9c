#include "ads/echo_outbound.h"

#include <cstdio>

#include "platform/clock.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"

namespace ads {

namespace {

std::string Hex(unsigned value, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*x", digits, value);
  return buf;
}

// outbound.ZZZ: the outbound of another zone.
std::string ZoneDir(const EchoSettings& s, uint16_t zone) {
  std::string dir = s.outbound;
  if (zone != s.address.zone) {
    dir += '.';
    dir += Hex(zone, 3);
  }
  return dir;
}

std::string Joined(const std::string& dir, const std::string& name) {
  return dir.empty() || dir.back() == '/' ? dir + name : dir + '/' + name;
}

bool IsDirectory(const std::string& path) {
  platform::FoundFile f;
  return platform::FindFile(path, platform::kAttrDirectory, f) == platform::kDosOk &&
         (f.attributes & platform::kAttrDirectory) != 0;
}

// The whole file; false when it cannot be read.
bool ReadWhole(const std::string& path, std::string& out) {
  platform::DosFile f;
  if (platform::FileOpen(path, platform::FileAccess::kRead, f) != platform::kDosOk) return false;
  platform::FileCloser closer(f);
  int64_t size = 0;
  if (platform::FileSize(f, size) != platform::kDosOk) return false;
  out.assign(static_cast<size_t>(size), '\0');
  size_t done = 0;
  return size == 0 ||
         (platform::FileReadAt(f, 0, out.data(), out.size(), done) == platform::kDosOk &&
          done == out.size());
}

int WriteCommitted(const std::string& path, const std::string& bytes) {
  platform::DosFile f;
  if (int e = platform::FileCreate(path, f)) return e;
  size_t done = 0;
  int e = platform::FileWriteAt(f, 0, bytes.data(), bytes.size(), done);
  if (e == 0 && done != bytes.size()) e = platform::kDosDiskWriteError;
  if (e == 0) e = platform::FileCommit(f);
  const int c = platform::FileClose(f);
  return e != 0 ? e : c;
}

}  // namespace

OutboundNames OutboundNamesFor(const EchoSettings& s, const FtnAddress& link) {
  OutboundNames n;
  n.dir = ZoneDir(s, link.zone);
  std::string stem = Hex(link.net, 4) + Hex(link.node, 4);
  if (link.point != 0) {
    n.dir = Joined(n.dir, stem + ".pnt");
    stem = Hex(link.point, 8);
  }
  n.packet = Joined(n.dir, stem + ".out");
  n.busy = Joined(n.dir, stem + ".bsy");
  return n;
}

OutboundResult AddToOutbound(const EchoSettings& s, const FtnAddress& link,
                             const std::vector<PackedMessage>& messages, std::string& error) {
  const OutboundNames n = OutboundNamesFor(s, link);
  const auto failed = [&](const std::string& what, int code) {
    error = what + (code != 0 ? ": " + platform::DosErrorMeaning(code) : std::string());
    return OutboundResult::kFailed;
  };
  // The zone's and the point's directories are made as binkd would make them.
  if (!IsDirectory(s.outbound)) return failed("no outbound directory " + s.outbound, 0);
  if (!IsDirectory(n.dir)) {
    if (const std::string zone_dir = ZoneDir(s, link.zone); !IsDirectory(zone_dir)) {
      (void)platform::MakeDirectory(zone_dir);
    }
    if (int e = platform::MakeDirectory(n.dir); e != 0 && !IsDirectory(n.dir)) {
      return failed("cannot make " + n.dir, e);
    }
  }
  platform::DosFile busy;
  if (int e = platform::FileCreateNew(n.busy, busy)) {
    if (e == platform::kDosFileExists) return OutboundResult::kBusy;
    return failed("cannot make " + n.busy, e);
  }
  (void)platform::FileClose(busy);

  const std::string temp = n.packet + ".tmp";
  OutboundResult result = OutboundResult::kDone;
  std::string old;
  // A new packet is renamed into place only when whole: one left from a run that
  // ended before the rename is the packet, one beside a packet is a half-written copy.
  if (platform::FileExistsAnyAttr(temp)) {
    if (!platform::FileExistsAnyAttr(n.packet)) {
      (void)platform::FileRename(temp, n.packet);
    } else {
      (void)platform::FileDelete(temp);
    }
  }
  std::string bytes;
  if (platform::FileExistsAnyAttr(n.packet)) {
    if (!ReadWhole(n.packet, old)) {
      result = failed("cannot read " + n.packet, 0);
    } else if (const ReadPacket r = DecodePacket(old); !r.complete) {
      result = failed(n.packet + " is damaged (" + r.error + "): left as it is", 0);
    } else {
      const std::string added = EncodePacket(r.header, messages);
      bytes = old.substr(0, old.size() - 2) + added.substr(kPacketHeaderSize);
    }
  } else {
    PacketHeader h;
    h.orig = s.address;
    h.dest = link;
    const platform::DateTime now = platform::Now();
    h.year = now.year;
    h.month = now.month;
    h.day = now.day;
    h.hour = now.hour;
    h.minute = now.minute;
    h.second = now.second;
    bytes = EncodePacket(h, messages);
  }
  if (result == OutboundResult::kDone) {
    if (int e = WriteCommitted(temp, bytes)) {
      (void)platform::FileDelete(temp);
      result = failed("cannot write " + temp, e);
    } else if (!old.empty() && (e = platform::FileDelete(n.packet)) != 0) {
      (void)platform::FileDelete(temp);
      result = failed("cannot replace " + n.packet, e);
    } else if ((e = platform::FileRename(temp, n.packet)) != 0) {
      result = failed("cannot rename " + temp, e);
    }
  }
  (void)platform::FileDelete(n.busy);
  return result;
}

}  // namespace ads
