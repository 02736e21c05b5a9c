// FTN mail packets as binkd carries them: the 58-byte type-2+ packet header and the
// packed messages after it, read and written field by field. Nothing here touches a
// file; the reader is bounded, whatever the bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ads {

// zone:net/node.point; point 0 is the node itself.
struct FtnAddress {
  uint16_t zone = 0, net = 0, node = 0, point = 0;
  bool operator==(const FtnAddress&) const = default;
};

// "2:250/1" or "2:250/1.7" (each number 0-65535; the zone 1 or more). False, with
// `out` untouched, for anything else.
bool ParseFtnAddress(std::string_view text, FtnAddress& out);
// The same form back; ".point" only when the point is not 0.
std::string FtnAddressText(const FtnAddress& a);

constexpr size_t kPacketHeaderSize = 58;
constexpr size_t kPacketPasswordWidth = 8;

struct PacketHeader {
  FtnAddress orig, dest;
  // The packet's creation time; month 1-12 here (the packet stores 0-11).
  int year = 0, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  std::string password;  // at most 8 bytes
  // The header as read; fields the reader does not interpret are written back as
  // they were (zeros for a new packet, but for the product code FEh: a product
  // code of 0 is written as FEh, as no code is assigned to this program).
  std::array<uint8_t, kPacketHeaderSize> raw{};
};

// Widths of a packed message's texts, their closing zero byte not counted.
constexpr size_t kMessageDateWidth = 19;  // "07 Mar 94  10:00:00"
constexpr size_t kMessageNameWidth = 35;
constexpr size_t kMessageSubjectWidth = 71;

struct PackedMessage {
  uint16_t orig_node = 0, dest_node = 0, orig_net = 0, dest_net = 0;
  uint16_t attribute = 0, cost = 0;
  std::string date_time;  // at most 19 bytes
  std::string to, from;   // at most 35 bytes each
  std::string subject;    // at most 71 bytes
  std::string text;       // lines end in CR; no zero byte
};

// "07 Mar 94  10:00:00", the date form of a packed message.
std::string FtnMessageDate(int year, int month, int day, int hour, int minute, int second);

// What one packet may hold before the reader gives up on the rest of it.
struct PacketLimits {
  size_t max_messages = 10000;
  size_t max_text = 64 * 1024;  // one message's text
};
// For the packets this program keeps and adds to (a link's packet in the outbound, the
// messages held for it, the netmail kept): read whole however many messages they have
// gathered; their size is what bounds them.
constexpr PacketLimits kGatheredPacketLimits{SIZE_MAX, PacketLimits{}.max_text};

struct ReadPacket {
  PacketHeader header;
  bool has_header = false;              // the bytes begin with a type-2 packet header
  std::vector<PackedMessage> messages;  // the whole messages read, in order
  // The offset just past each of them, so that what follows can be kept byte for byte.
  std::vector<size_t> message_ends;
  bool complete = false;          // the packet's end marker was reached
  bool at_message_limit = false;  // stopped after max_messages with more to come
  std::string error;              // why reading stopped early; empty when complete
};

// The packet in `bytes`: the header, then every whole message up to the end marker.
// A packet that is cut short, oversized or damaged yields the messages before the
// fault, `complete` false and a reason; texts longer than their widths, a packet
// type other than 2 and a short header are such faults.
ReadPacket DecodePacket(std::string_view bytes, const PacketLimits& limits = {});

// The packet's bytes: its header (type 2+, the capability word naming 2+), the
// messages (texts cut to their widths, zero bytes dropped) and the end marker.
std::string EncodePacket(const PacketHeader& header, const std::vector<PackedMessage>& messages);

// A complete packet's bytes, as DecodePacket read them into `read`, with `messages`
// added after its last message and the end marker after them. Its header and messages
// stay byte for byte; bytes after its end marker are dropped.
std::string PacketWithMessagesAdded(std::string_view bytes, const ReadPacket& read,
                                    const std::vector<PackedMessage>& messages);

}  // namespace ads
