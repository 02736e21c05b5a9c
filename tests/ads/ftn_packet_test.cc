/*
 * Tests how FTN addresses are parsed and how mail packets are written to bytes and read back. One
 * fixed header and two short messages are encoded, and most packet tests then alter, cut or extend
 * those bytes and look at what DecodePacket makes of them. Offsets are written out as numbers, so
 * they depend on the exact lengths of the sample names and texts: changing a sample string moves
 * the places the later tests patch. Encoding what was decoded must give the same bytes, which ties
 * the two directions together.
 */
#include "ads/ftn_packet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ads::DecodePacket;
using ads::EncodePacket;
using ads::FtnAddress;
using ads::PackedMessage;
using ads::PacketHeader;

// Reads a 16-bit word, low byte first. Without the casts to uint8_t a byte such as 0xff could be a
// negative char and spoil the upper half. Both b[at] and b[at + 1] must exist.
uint16_t U16At(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}

// The origin has a point and the destination has none, and their nets and nodes differ, so swapped
// fields show up in the offset test.
PacketHeader Header() {
  PacketHeader h;
  h.orig = {2, 250, 1, 7};
  h.dest = {2, 251, 3, 0};
  h.year = 1994;
  h.month = 3;
  h.day = 7;
  h.hour = 10;
  h.minute = 5;
  h.second = 9;
  h.password = "SECRET";
  return h;
}

PackedMessage Message(std::string subject, std::string text) {
  PackedMessage m;
  m.orig_net = 250;
  m.orig_node = 1;
  m.dest_net = 251;
  m.dest_node = 3;
  m.attribute = 0x0100;
  m.date_time = ads::FtnMessageDate(1994, 3, 7, 10, 5, 9);
  m.to = "All";
  m.from = "JANE ROE";
  m.subject = std::move(subject);
  m.text = std::move(text);
  return m;
}

// With these texts the first message takes bytes 58 to 131, the second 132 to 185, and the end
// marker the last two of 188. The cut and damage tests rely on this layout.
std::string TwoMessages() {
  return EncodePacket(Header(),
                      {Message("Bike", "AREA:ZORVIK.ADS\rline\r"), Message("Car", "x\r")});
}

// Net, node and point may be 0 but a zone of 0 is refused, and a point of 0 is left out when the
// address is formatted: "1:0/0.0" comes back as "1:0/0".
TEST(FtnAddressTest, ParsesAndFormats) {
  struct Case {
    const char* text;
    bool ok;
    FtnAddress want;
    const char* back;
  } cases[] = {
      {"2:250/1", true, {2, 250, 1, 0}, "2:250/1"},
      {"2:250/1.7", true, {2, 250, 1, 7}, "2:250/1.7"},
      {"1:0/0.0", true, {1, 0, 0, 0}, "1:0/0"},
      {"65535:65535/65535.65535", true, {65535, 65535, 65535, 65535}, "65535:65535/65535.65535"},
      {"0:250/1", false, {}, ""},
      {"2:65536/1", false, {}, ""},
      {"2:250/1.", false, {}, ""},
      {"2:250", false, {}, ""},
      {"2:250/1 ", false, {}, ""},
      {"250/1", false, {}, ""},
      {"", false, {}, ""},
      {"2:-1/1", false, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The nines show that a refused text leaves the caller's address untouched.
    FtnAddress a{9, 9, 9, 9};
    EXPECT_EQ(ads::ParseFtnAddress(c.text, a), c.ok);
    if (c.ok) {
      EXPECT_EQ(a, c.want);
      EXPECT_EQ(ads::FtnAddressText(a), c.back);
    } else {
      EXPECT_EQ(a, (FtnAddress{9, 9, 9, 9}));
    }
  }
}

// The month is stored counting from 0, so March is 2 at offset 6. The zones stand twice, at 34 and
// 36 and again at 46 and 48. The words at 40 and 44 hold the same value with its two bytes
// swapped.
TEST(FtnPacketTest, HeaderFieldsAtTheirOffsets) {
  const std::string b = EncodePacket(Header(), {});
  ASSERT_EQ(b.size(), ads::kPacketHeaderSize + 2);
  struct Field {
    size_t at;
    uint16_t want;
  } fields[] = {{0, 1},       {2, 3},       {4, 1994}, {6, 2},    {8, 7},  {10, 10}, {12, 5},
                {14, 9},      {18, 2},      {20, 250}, {22, 251}, {34, 2}, {36, 2},  {38, 0},
                {40, 0x0100}, {44, 0x0001}, {46, 2},   {48, 2},   {50, 7}, {52, 0},  {58, 0}};
  for (const Field& f : fields) {
    SCOPED_TRACE(f.at);
    EXPECT_EQ(U16At(b, f.at), f.want);
  }
  // The length 8 is needed because the string holds zero bytes; a shorter password is padded with
  // them.
  EXPECT_EQ(b.substr(26, 8), std::string("SECRET\0\0", 8));
  EXPECT_NE(b[24], 0);  // a product code is always written
}

TEST(FtnPacketTest, MessagesRoundTrip) {
  const std::string b = TwoMessages();
  const ads::ReadPacket r = DecodePacket(b);
  EXPECT_TRUE(r.complete);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.header.orig, Header().orig);
  EXPECT_EQ(r.header.dest, Header().dest);
  EXPECT_EQ(r.header.password, "SECRET");
  EXPECT_EQ(r.header.year, 1994);
  EXPECT_EQ(r.header.month, 3);
  EXPECT_EQ(r.header.second, 9);
  ASSERT_EQ(r.messages.size(), 2u);
  const PackedMessage& m = r.messages[0];
  EXPECT_EQ(m.orig_net, 250);
  EXPECT_EQ(m.orig_node, 1);
  EXPECT_EQ(m.dest_net, 251);
  EXPECT_EQ(m.dest_node, 3);
  EXPECT_EQ(m.attribute, 0x0100);
  EXPECT_EQ(m.date_time, "07 Mar 94  10:05:09");
  EXPECT_EQ(m.to, "All");
  EXPECT_EQ(m.from, "JANE ROE");
  EXPECT_EQ(m.subject, "Bike");
  EXPECT_EQ(m.text, "AREA:ZORVIK.ADS\rline\r");
  EXPECT_EQ(r.messages[1].subject, "Car");
  // The date field is 20 bytes whatever its text; the names follow it.
  EXPECT_EQ(b.substr(58 + 34, 4), std::string("All\0", 4));
  // Written again from what was read, the packet is the same bytes.
  EXPECT_EQ(EncodePacket(r.header, r.messages), b);
}

// These bytes reach no field checked elsewhere in the tests, yet a packet read and written again
// must keep them, so the decoded header has to carry them along.
TEST(FtnPacketTest, UninterpretedHeaderBytesCarried) {
  std::string b = TwoMessages();
  b[16] = '\x60';  // baud
  b[25] = '\x03';  // product revision
  b[54] = 'Z';     // product data
  b[57] = '\x7f';
  const ads::ReadPacket r = DecodePacket(b);
  ASSERT_TRUE(r.complete);
  EXPECT_EQ(EncodePacket(r.header, r.messages), b);
}

// With the word at 44 cleared, the zone comes from offset 34 (now 3) although offset 46 still says
// 2, and the 7 left at offset 50 is not taken as a point.
TEST(FtnPacketTest, PlainTypeTwoAndPointsWithAuxNet) {
  std::string b = TwoMessages();
  b[44] = b[45] = 0;  // no capability word: zones from the older fields, no points
  b[34] = 3;
  ads::ReadPacket r = DecodePacket(b);
  EXPECT_EQ(r.header.orig, (FtnAddress{3, 250, 1, 0}));

  // Starts from fresh bytes so that the capability word is back; the point 7 is therefore read
  // again.
  b = TwoMessages();
  b[20] = b[21] = '\xff';  // a point's net as -1, its boss's net in the aux field
  b[38] = 250 & 0xff;
  b[39] = 0;
  r = DecodePacket(b);
  EXPECT_EQ(r.header.orig, (FtnAddress{2, 250, 1, 7}));
}

// Cutting has to happen in EncodePacket, since DecodePacket refuses an overlong name. The password
// may fill all eight bytes, while the date keeps 19 characters in its 20-byte field. A zero byte
// ends a text in the packet, so one left inside "a\0b" would end the text at "a" and make "b" the
// start of the next message.
TEST(FtnPacketTest, TextsCutAndZeroBytesDroppedOnWrite) {
  PackedMessage m = Message(std::string(90, 's'), std::string("a\0b", 3));
  m.from = std::string(50, 'f');
  m.date_time = std::string(30, 'd');
  PacketHeader h = Header();
  h.password = "TOOLONGPASSWORD";
  const ads::ReadPacket r = DecodePacket(EncodePacket(h, {m}));
  ASSERT_TRUE(r.complete) << r.error;
  EXPECT_EQ(r.header.password, "TOOLONGP");
  EXPECT_EQ(r.messages[0].subject, std::string(71, 's'));
  EXPECT_EQ(r.messages[0].from, std::string(35, 'f'));
  EXPECT_EQ(r.messages[0].date_time, std::string(19, 'd'));
  EXPECT_EQ(r.messages[0].text, "ab");
}

TEST(FtnPacketTest, EveryCutShortPacketReadsOnlyWholeMessages) {
  const std::string b = TwoMessages();
  // The search starts where the first text starts, at 110, because the fixed fields before it
  // contain zero bytes of their own. The text has 21 bytes, so its zero is at 131 and first_end is
  // 132.
  const size_t first_end = b.find('\0', 58 + 34 + 4 + 9 + 5) + 1;  // after the first text
  for (size_t n = 0; n < b.size(); ++n) {
    SCOPED_TRACE(n);
    const ads::ReadPacket r = DecodePacket(std::string_view(b).substr(0, n));
    EXPECT_FALSE(r.complete);
    EXPECT_NE(r.error, "");
    // For the 188-byte packet, cuts up to 131 give no message, 132 to 185 give one, and 186 and
    // 187 give both but lack a full end marker.
    EXPECT_EQ(r.messages.size(), n >= b.size() - 2 ? 2u : n >= first_end ? 1u : 0u);
  }
}

// Messages read before the damage are kept, so each case states how many survive as well as the
// reason. In "long text cut" the closing zero is missing too, and the limit is still what gets
// reported. In "long name" the zero after "All" is overwritten, so the name runs on through "JANE
// ROE".
TEST(FtnPacketTest, DamagedPacketsStopWithAReason) {
  ads::PacketLimits small;
  small.max_messages = 1;
  small.max_text = 4;
  const std::string good = TwoMessages();
  const size_t second = good.find('\0', 58 + 34 + 4 + 9 + 5) + 1;
  struct Case {
    const char* name;
    std::string bytes;
    ads::PacketLimits limits;
    size_t messages;
    const char* error;
  } cases[] = {
      {"packet type",
       [&] {
         std::string b = good;
         b[18] = 3;
         return b;
       }(),
       {},
       0,
       "the packet is not of type 2"},
      {"message type",
       [&] {
         std::string b = good;
         b[second] = 7;
         return b;
       }(),
       {},
       1,
       "a message of unknown type 7"},
      {"too many", good, {1, 64 * 1024}, 1, "more than 1 messages in one packet"},
      {"long text", good, {10, 4}, 0, "a message text longer than the limit"},
      {"long text cut",
       good.substr(0, second - 1),
       {10, 4},
       0,
       "a message text longer than the limit"},
      {"long name",
       [&] {
         std::string b = good;
         b.replace(58 + 34, 4, std::string(40, 'n'));
         return b;
       }(),
       {},
       0,
       "a name or subject longer than its field"},
      {"no end marker",
       good.substr(0, good.size() - 2),
       {},
       2,
       "the packet ends without its end marker"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ads::ReadPacket r = DecodePacket(c.bytes, c.limits);
    EXPECT_FALSE(r.complete);
    EXPECT_EQ(r.messages.size(), c.messages);
    EXPECT_EQ(r.error, c.error);
  }
}

// Messages added to a packet go after its last message, whatever follows its end
// marker; what was there stays byte for byte.
TEST(FtnPacketTest, MessagesAddedAfterTheLastOne) {
  const std::string two = TwoMessages();
  for (const std::string& tail : {std::string(), std::string("\x1a\x1a junk")}) {
    SCOPED_TRACE(tail.size());
    const std::string bytes = two + tail;
    const ads::ReadPacket r = DecodePacket(bytes);
    ASSERT_TRUE(r.complete);
    // The end of the last message is the offset of the end marker, 186 here, whether or not a tail
    // follows.
    EXPECT_EQ(r.message_ends.back(), two.size() - 2);
    const std::string added = ads::PacketWithMessagesAdded(bytes, r, {Message("Boat", "y\r")});
    EXPECT_EQ(added.substr(0, two.size() - 2), two.substr(0, two.size() - 2));
    const ads::ReadPacket again = DecodePacket(added);
    ASSERT_TRUE(again.complete) << again.error;
    ASSERT_EQ(again.messages.size(), 3u);
    EXPECT_EQ(again.messages[2].subject, "Boat");
    // The old end marker and the tail are replaced: the new message takes 55 bytes from 186 to
    // 241, and a new marker makes 243 in both rounds.
    EXPECT_EQ(added.size(), again.message_ends.back() + 2);
  }
}

}  // namespace
