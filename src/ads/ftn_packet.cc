/*
 * Turns the bytes of an FTN packet into structs and back, all in memory. DecodePacket checks the
 * header, then walks the messages with an offset that moves on only past a whole message, so a
 * fault leaves the earlier ones in the result. EncodePacket lays the known fields over the raw
 * header kept from reading and appends the messages and the end marker. PacketWithMessagesAdded
 * joins the two: it keeps the old bytes up to the last message end that DecodePacket noted and
 * takes the rest from EncodePacket. Reader and writer share the offsets and widths, so a change to
 * one side must be made in the other.
 */
#include "ads/ftn_packet.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <utility>

#include "platform/bytes.h"

namespace ads {

namespace {

// Header offsets (FTS-0001, with the type-2+ fields after byte 38).
constexpr size_t kOrigNode = 0, kDestNode = 2, kYear = 4, kMonth = 6, kDay = 8, kHour = 10,
                 kMinute = 12, kSecond = 14, kPacketType = 18, kOrigNet = 20, kDestNet = 22,
                 kProductLow = 24, kPassword = 26, kQOrigZone = 34, kQDestZone = 36, kAuxNet = 38,
                 kCapabilityCopy = 40, kCapability = 44, kOrigZone = 46, kDestZone = 48,
                 kOrigPoint = 50, kDestPoint = 52;
// A packed message's fixed part, before its four texts.
constexpr size_t kMessageFixedSize = 34;
// The 19 characters of the date and a zero. With the seven 16-bit numbers before it, 14 bytes,
// this makes the fixed size of 34.
constexpr size_t kMessageDateField = 20;
// No product code is assigned to this program.
constexpr uint8_t kNoProductCode = 0xFE;
constexpr uint16_t kCapabilityTypeTwoPlus = 0x0001;

// Reads at most six digits, so `v` stays below 1000000 and cannot overflow before it is compared
// with `max`. On failure `s` and `out` are unchanged; on success the digits are taken off `s`.
bool ParseNumber(std::string_view& s, uint32_t max, uint16_t& out) {
  size_t i = 0;
  uint32_t v = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i < 6) v = v * 10 + (s[i++] - '0');
  if (i == 0 || v > max) return false;
  out = static_cast<uint16_t>(v);
  s.remove_prefix(i);
  return true;
}

// Removes the character only when it matches, so a failed try leaves the text as it was for the
// next test.
bool Take(std::string_view& s, char c) {
  if (s.empty() || s[0] != c) return false;
  s.remove_prefix(1);
  return true;
}

// The width is applied before the zeros are dropped, so "ab", a zero and "cd" cut to 3 gives "ab".
// A zero left inside would end the text early for a reader.
std::string Cut(std::string_view s, size_t width) {
  const std::string_view kept = s.substr(0, std::min(s.size(), width));
  std::string out;
  std::remove_copy(kept.begin(), kept.end(), std::back_inserter(out), '\0');
  return out;
}

// A fixed field's text: its bytes before the first zero.
std::string UpToZero(std::string_view field) {
  // Without a zero `find` gives npos and the minimum is the whole field, so a password that fills
  // all 8 bytes is kept whole.
  return std::string(field.substr(0, std::min(field.find('\0'), field.size())));
}

// A zero-ended text of at most `width` bytes before its zero, from `at`.
bool ReadZeroEnded(std::string_view bytes, size_t& at, size_t width, std::string& out) {
  // One byte more than `width` is looked at, for the closing zero: a name of 35 bytes may have it
  // at `at + 35`. `at` and `out` change only on success, and DecodePacket relies on that to name
  // the fault.
  const size_t limit = std::min(bytes.size(), at + width + 1);
  for (size_t i = at; i < limit; ++i) {
    if (bytes[i] == '\0') {
      out.assign(bytes.substr(at, i - at));
      at = i + 1;
      return true;
    }
  }
  return false;
}

void PutZeroEnded(std::string& out, std::string_view s, size_t width) {
  out += Cut(s, width);
  out.push_back('\0');
}

void PutU16At(std::string& out, uint16_t v) {
  uint8_t b[2];
  platform::PutU16(b, v);
  out.append(reinterpret_cast<const char*>(b), 2);
}

}  // namespace

bool ParseFtnAddress(std::string_view text, FtnAddress& out) {
  FtnAddress a;
  std::string_view s = text;
  if (!ParseNumber(s, 65535, a.zone) || a.zone == 0 || !Take(s, ':') ||
      !ParseNumber(s, 65535, a.net) || !Take(s, '/') || !ParseNumber(s, 65535, a.node)) {
    return false;
  }
  // A point promises a number: "2:250/1." is refused, while "2:250/1" leaves the point at 0.
  if (Take(s, '.') && !ParseNumber(s, 65535, a.point)) return false;
  // Text left over makes the whole address wrong, so "2:250/1x" is refused.
  if (!s.empty()) return false;
  out = a;
  return true;
}

std::string FtnAddressText(const FtnAddress& a) {
  std::string s =
      std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node);
  if (a.point != 0) {
    s += '.';
    s += std::to_string(a.point);
  }
  return s;
}

std::string FtnMessageDate(int year, int month, int day, int hour, int minute, int second) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // A month outside 1-12 becomes "Jan" instead of an index outside the table.
  const char* mon = month >= 1 && month <= 12 ? kMonths[month - 1] : "Jan";
  char buf[32];
  // The remainders keep each number to two digits, so 1994 gives 94. The year's second step lifts
  // a negative remainder: -1 becomes 99.
  std::snprintf(buf, sizeof buf, "%02d %s %02d  %02d:%02d:%02d", day % 100, mon,
                ((year % 100) + 100) % 100, hour % 100, minute % 100, second % 100);
  return buf;
}

ReadPacket DecodePacket(std::string_view bytes, const PacketLimits& limits) {
  ReadPacket r;
  if (bytes.size() < kPacketHeaderSize) {
    r.error = "the packet is shorter than its header";
    return r;
  }
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  PacketHeader& h = r.header;
  // The whole header is kept so that EncodePacket can write back the fields that are not read
  // here.
  std::copy(p, p + kPacketHeaderSize, h.raw.begin());
  if (platform::GetU16(p + kPacketType) != 2) {
    r.error = "the packet is not of type 2";
    return r;
  }
  r.has_header = true;
  h.orig.node = platform::GetU16(p + kOrigNode);
  h.dest.node = platform::GetU16(p + kDestNode);
  h.orig.net = platform::GetU16(p + kOrigNet);
  h.dest.net = platform::GetU16(p + kDestNet);
  h.year = platform::GetU16(p + kYear);
  h.month = platform::GetU16(p + kMonth) + 1;
  h.day = platform::GetU16(p + kDay);
  h.hour = platform::GetU16(p + kHour);
  h.minute = platform::GetU16(p + kMinute);
  h.second = platform::GetU16(p + kSecond);
  h.password = UpToZero(bytes.substr(kPassword, kPacketPasswordWidth));
  const uint16_t cw = platform::GetU16(p + kCapability);
  const uint16_t cw_copy = platform::GetU16(p + kCapabilityCopy);
  const bool two_plus = (cw & kCapabilityTypeTwoPlus) != 0 &&
                        cw == static_cast<uint16_t>(cw_copy << 8 | cw_copy >> 8);
  if (two_plus) {
    h.orig.zone = platform::GetU16(p + kOrigZone);
    h.dest.zone = platform::GetU16(p + kDestZone);
    h.orig.point = platform::GetU16(p + kOrigPoint);
    h.dest.point = platform::GetU16(p + kDestPoint);
    // A point that writes its net as -1 names its boss's net in the auxiliary field.
    if (h.orig.net == 0xFFFF && h.orig.point != 0) h.orig.net = platform::GetU16(p + kAuxNet);
  } else {
    h.orig.zone = platform::GetU16(p + kQOrigZone);
    h.dest.zone = platform::GetU16(p + kQDestZone);
  }

  size_t at = kPacketHeaderSize;
  while (true) {
    // `at` is never past the end: it starts at the checked header size and later stands just after
    // a zero found in the bytes. The subtraction therefore cannot wrap.
    if (bytes.size() - at < 2) {
      r.error = "the packet ends without its end marker";
      return r;
    }
    const uint16_t type = platform::GetU16(p + at);
    if (type == 0) break;
    if (type != 2) {
      r.error = "a message of unknown type " + std::to_string(type);
      return r;
    }
    // Tested after the end marker, so a packet with exactly `max_messages` is still complete; only
    // the start of one more stops the reading.
    if (r.messages.size() >= limits.max_messages) {
      r.at_message_limit = true;
      r.error = "more than " + std::to_string(limits.max_messages) + " messages in one packet";
      return r;
    }
    if (bytes.size() - at < kMessageFixedSize) {
      r.error = "the packet ends inside a message";
      return r;
    }
    PackedMessage m;
    const uint8_t* q = p + at;
    m.orig_node = platform::GetU16(q + 2);
    m.dest_node = platform::GetU16(q + 4);
    m.orig_net = platform::GetU16(q + 6);
    m.dest_net = platform::GetU16(q + 8);
    m.attribute = platform::GetU16(q + 10);
    m.cost = platform::GetU16(q + 12);
    // The date is zero-ended within its fixed 20 bytes.
    m.date_time = UpToZero(bytes.substr(at + 14, kMessageDateWidth));
    size_t t = at + kMessageFixedSize;
    // The order is that of the packet, and each text starts where the one before it ended.
    for (auto [field, width] :
         {std::pair{&m.to, kMessageNameWidth}, std::pair{&m.from, kMessageNameWidth},
          std::pair{&m.subject, kMessageSubjectWidth}}) {
      if (!ReadZeroEnded(bytes, t, width, *field)) {
        // `t` still stands at the text that failed. With 35 bytes or fewer left for a name, its
        // zero may have been cut off; with 36 or more, the zero was not within reach and the name
        // is too long.
        r.error = bytes.size() - t <= width ? "the packet ends inside a message"
                                            : "a name or subject longer than its field";
        return r;
      }
    }
    const size_t end = bytes.find('\0', t);
    if (end == std::string_view::npos) {
      // No zero was found at all. If more bytes remain than a text may have, it is too long
      // wherever it would have ended; otherwise the packet was cut short.
      r.error = bytes.size() - t > limits.max_text ? "a message text longer than the limit"
                                                   : "the packet ends inside a message";
      return r;
    }
    if (end - t > limits.max_text) {
      r.error = "a message text longer than the limit";
      return r;
    }
    m.text.assign(bytes.substr(t, end - t));
    r.messages.push_back(std::move(m));
    at = end + 1;
    // Pushed together with the message, so `message_ends[i]` belongs to `messages[i]`.
    r.message_ends.push_back(at);
  }
  r.complete = true;
  return r;
}

std::string EncodePacket(const PacketHeader& header, const std::vector<PackedMessage>& messages) {
  std::array<uint8_t, kPacketHeaderSize> h = header.raw;
  uint8_t* p = h.data();
  platform::PutU16(p + kOrigNode, header.orig.node);
  platform::PutU16(p + kDestNode, header.dest.node);
  platform::PutU16(p + kYear, static_cast<uint16_t>(header.year));
  // The packet counts months from 0, so March goes out as 2; DecodePacket adds the one back.
  platform::PutU16(p + kMonth, static_cast<uint16_t>(header.month - 1));
  platform::PutU16(p + kDay, static_cast<uint16_t>(header.day));
  platform::PutU16(p + kHour, static_cast<uint16_t>(header.hour));
  platform::PutU16(p + kMinute, static_cast<uint16_t>(header.minute));
  platform::PutU16(p + kSecond, static_cast<uint16_t>(header.second));
  platform::PutU16(p + kPacketType, 2);
  platform::PutU16(p + kOrigNet, header.orig.net);
  platform::PutU16(p + kDestNet, header.dest.net);
  if (p[kProductLow] == 0) p[kProductLow] = kNoProductCode;
  // Cleared first, or a password shorter than the one in `raw` would keep the old one's last
  // bytes.
  std::fill(p + kPassword, p + kPassword + kPacketPasswordWidth, 0);
  const std::string pw = Cut(header.password, kPacketPasswordWidth);
  std::copy(pw.begin(), pw.end(), p + kPassword);
  // The zones go into both pairs of fields, so a reader that does not know type 2+ can still find
  // them.
  platform::PutU16(p + kQOrigZone, header.orig.zone);
  platform::PutU16(p + kQDestZone, header.dest.zone);
  // `orig.net` already holds the real net, as DecodePacket replaces a point's 0xFFFF by the
  // auxiliary value, so this field is not needed.
  platform::PutU16(p + kAuxNet, 0);
  // The swapped copy, 0x0100, has to go with the word itself, or DecodePacket would not take the
  // packet for type 2+.
  platform::PutU16(p + kCapabilityCopy, kCapabilityTypeTwoPlus << 8);
  platform::PutU16(p + kCapability, kCapabilityTypeTwoPlus);
  platform::PutU16(p + kOrigZone, header.orig.zone);
  platform::PutU16(p + kDestZone, header.dest.zone);
  platform::PutU16(p + kOrigPoint, header.orig.point);
  platform::PutU16(p + kDestPoint, header.dest.point);

  std::string out(reinterpret_cast<const char*>(p), kPacketHeaderSize);
  for (const PackedMessage& m : messages) {
    PutU16At(out, 2);
    // The order must stay that of the offsets 2 to 12 that DecodePacket reads.
    for (uint16_t v : {m.orig_node, m.dest_node, m.orig_net, m.dest_net, m.attribute, m.cost}) {
      PutU16At(out, v);
    }
    std::string date = Cut(m.date_time, kMessageDateWidth);
    // Cut to 19 and filled to 20, the date has at least one closing zero, and the names after it
    // start at byte 34.
    date.resize(kMessageDateField, '\0');
    out += date;
    PutZeroEnded(out, m.to, kMessageNameWidth);
    PutZeroEnded(out, m.from, kMessageNameWidth);
    PutZeroEnded(out, m.subject, kMessageSubjectWidth);
    // The text alone has no width, so it is written at full length; keeping it within a reader's
    // `max_text` is up to the caller.
    PutZeroEnded(out, m.text, std::string::npos);
  }
  PutU16At(out, 0);
  return out;
}

std::string PacketWithMessagesAdded(std::string_view bytes, const ReadPacket& read,
                                    const std::vector<PackedMessage>& messages) {
  // The old end marker begins here, and the new messages take its place. In a packet without
  // messages that is right after the header.
  const size_t end = read.message_ends.empty() ? kPacketHeaderSize : read.message_ends.back();
  // EncodePacket builds a header too, which is cut off again; only its messages and end marker are
  // used. `read` must come from these same bytes, or the offset would cut them in the wrong place.
  return std::string(bytes.substr(0, end)) +
         EncodePacket(read.header, messages).substr(kPacketHeaderSize);
}

}  // namespace ads
