/*
 * Turns a link's address into directory and file names, and appends packed messages to that link's
 * packet. AddToOutbound works in a fixed order: directories, busy flag, packet, flag removed. It
 * and OutboundBusy both take their names from OutboundNamesFor, so they look at the same flag.
 */
#include "ads/echo_outbound.h"

#include <cstdio>

#include "ads/packet_append.h"
#include "platform/clock.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"

namespace ads {

namespace {

// `digits` is a least width, padded with zeros in lower case: 250 in four digits is "00fa", while
// a longer value is not cut.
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

}  // namespace

OutboundNames OutboundNamesFor(const EchoSettings& s, const FtnAddress& link) {
  OutboundNames n;
  n.dir = ZoneDir(s, link.zone);
  // 2:250/1 gives "00fa0001.out"; its point 5 gives "00000005.out" inside the directory
  // "00fa0001.pnt".
  std::string stem = Hex(link.net, 4) + Hex(link.node, 4);
  if (link.point != 0) {
    n.dir = PathIn(n.dir, stem + ".pnt");
    stem = Hex(link.point, 8);
  }
  n.packet = PathIn(n.dir, stem + ".out");
  n.busy = PathIn(n.dir, stem + ".bsy");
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
    // A point's directory lies inside the zone's, so that one must exist first. A failure here
    // shows up in the next call.
    if (const std::string zone_dir = ZoneDir(s, link.zone); !IsDirectory(zone_dir)) {
      (void)platform::MakeDirectory(zone_dir);
    }
    // An error counts only if the directory is still not there, as another program may have made
    // it meanwhile.
    if (int e = platform::MakeDirectory(n.dir); e != 0 && !IsDirectory(n.dir)) {
      return failed("cannot make " + n.dir, e);
    }
  }
  platform::DosFile busy;
  // Creating the file is both the test and the claim, so no other program can slip in between.
  if (int e = platform::FileCreateNew(n.busy, busy)) {
    if (e == platform::kDosFileExists) return OutboundResult::kBusy;
    return failed("cannot make " + n.busy, e);
  }
  (void)platform::FileClose(busy);

  // Kept in a variable so that the busy flag is removed after a failed append too.
  OutboundResult result = OutboundResult::kDone;
  if (!AppendToPacket(n.packet, OutboundMarkName(link), NewPacketHeader(s.address, link), messages,
                      error)) {
    result = OutboundResult::kFailed;
  }
  (void)platform::FileDelete(n.busy);
  return result;
}

// A glimpse only: AddToOutbound may still return kBusy afterwards.
bool OutboundBusy(const EchoSettings& s, const FtnAddress& link) {
  return platform::FileExistsAnyAttr(OutboundNamesFor(s, link).busy);
}

std::string LinkFileStem(const FtnAddress& link) {
  return std::to_string(link.zone) + "-" + std::to_string(link.net) + "-" +
         std::to_string(link.node) + "-" + std::to_string(link.point);
}

std::string OutboundMarkName(const FtnAddress& link) {
  return "echo-out-" + LinkFileStem(link) + ".end";
}

std::string PathIn(const std::string& dir, const std::string& name) {
  return dir.empty() || dir.back() == '/' ? dir + name : dir + '/' + name;
}

bool IsDirectory(const std::string& path) {
  platform::FoundFile f;
  return platform::FindFile(path, platform::kAttrDirectory, f) == platform::kDosOk &&
         (f.attributes & platform::kAttrDirectory) != 0;
}

PacketHeader NewPacketHeader(const FtnAddress& from, const FtnAddress& to) {
  PacketHeader h;
  h.orig = from;
  h.dest = to;
  // Read once, so that all the fields belong to the same moment.
  const platform::DateTime now = platform::Now();
  h.year = now.year;
  h.month = now.month;
  h.day = now.day;
  h.hour = now.hour;
  h.minute = now.minute;
  h.second = now.second;
  return h;
}

}  // namespace ads
