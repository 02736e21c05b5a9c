/*
 * Checks how messages for a link are gathered in a packet file inside an outbound directory,
 * working on real files in a temporary one. The fixture sets up the directory and the door's own
 * address, Add() sends one message through AddToOutbound, and Packet() decodes what landed on
 * disk. The tests cover file names, the busy flag that guards a link, recovery from an interrupted
 * replacement, and large packets. The last one compares bytes, to show that an add leaves earlier
 * content alone.
 */
#include "ads/echo_outbound.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "support/door_harness.h"

namespace {

using ads::FtnAddress;
using ads::OutboundResult;

class EchoOutboundTest : public ::testing::Test {
 protected:
  // The directory has to exist before the first add, since AddToOutbound fails without it. The
  // zone of the address, 2, decides which links use the plain directory and which get one with a
  // zone suffix.
  EchoOutboundTest() {
    std::filesystem::create_directory(dir_.File("outbound"));
    s_.address = {2, 250, 1, 0};
    s_.outbound = dir_.File("outbound");
  }

  static ads::PackedMessage Message(const std::string& subject) {
    ads::PackedMessage m;
    m.subject = subject;
    m.text = "AREA:ZORVIK.ADS\r";
    return m;
  }

  // Clears error_ first, so text left by an earlier failure can't be mistaken for this call's.
  OutboundResult Add(const FtnAddress& link, const std::string& subject) {
    error_.clear();
    return ads::AddToOutbound(s_, link, {Message(subject)}, error_);
  }

  // Decodes with the default limits. A packet with more messages than those allow needs the wider
  // limits passed to DecodePacket directly.
  ads::ReadPacket Packet(const std::string& name) const {
    return ads::DecodePacket(dir_.Read(name));
  }

  testsupport::TempDir dir_;
  ads::EchoSettings s_;
  std::string error_;
};

// Net and node are written as four hex digits each: 250 is 00fa and 2 is 0002, giving 00fa0002. A
// point moves the file into a .pnt directory named after its node, with the point as eight hex
// digits. A zone other than our own adds three hex digits to the directory, so zone 21 becomes
// outbound.015.
TEST_F(EchoOutboundTest, NamesOfTheLayout) {
  struct Case {
    FtnAddress link;
    const char* packet;
    const char* busy;
  } cases[] = {
      {{2, 250, 2, 0}, "outbound/00fa0002.out", "outbound/00fa0002.bsy"},
      {{2, 4095, 65535, 0}, "outbound/0fffffff.out", "outbound/0fffffff.bsy"},
      {{2, 250, 2, 7}, "outbound/00fa0002.pnt/00000007.out", "outbound/00fa0002.pnt/00000007.bsy"},
      {{1, 250, 2, 0}, "outbound.001/00fa0002.out", "outbound.001/00fa0002.bsy"},
      {{21, 1, 2, 3},
       "outbound.015/00010002.pnt/00000003.out",
       "outbound.015/00010002.pnt/00000003.bsy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.packet);
    const ads::OutboundNames n = ads::OutboundNamesFor(s_, c.link);
    EXPECT_EQ(n.packet, dir_.File(c.packet));
    EXPECT_EQ(n.busy, dir_.File(c.busy));
  }
}

TEST_F(EchoOutboundTest, PacketMadeThenAddedTo) {
  const FtnAddress link{2, 250, 2, 0};
  ASSERT_EQ(Add(link, "first"), OutboundResult::kDone) << error_;
  ads::ReadPacket r = Packet("outbound/00fa0002.out");
  ASSERT_TRUE(r.complete) << r.error;
  EXPECT_EQ(r.header.orig, s_.address);
  EXPECT_EQ(r.header.dest, link);
  EXPECT_EQ(r.header.password, "");
  ASSERT_EQ(r.messages.size(), 1u);

  // The second add finds the packet made by the first, so the messages must come back in the order
  // they were added.
  ASSERT_EQ(Add(link, "second"), OutboundResult::kDone) << error_;
  r = Packet("outbound/00fa0002.out");
  ASSERT_TRUE(r.complete) << r.error;
  ASSERT_EQ(r.messages.size(), 2u);
  EXPECT_EQ(r.messages[0].subject, "first");
  EXPECT_EQ(r.messages[1].subject, "second");
  // Neither the busy flag nor the temporary copy may outlive a finished add; a flag left behind
  // would make the next add return kBusy.
  EXPECT_FALSE(dir_.Exists("outbound/00fa0002.bsy"));
  EXPECT_FALSE(dir_.Exists("outbound/00fa0002.out.tmp"));

  // A point of another zone: both directories made.
  ASSERT_EQ(Add({1, 3, 4, 5}, "far"), OutboundResult::kDone) << error_;
  EXPECT_EQ(Packet("outbound.001/00030004.pnt/00000005.out").messages.size(), 1u);
}

TEST_F(EchoOutboundTest, BusyLinkAndDamagedPacketLeftAlone) {
  dir_.Write("outbound/00fa0002.bsy", "");
  // An existing flag means another program holds the link, so the add writes nothing and leaves
  // the flag to its owner.
  EXPECT_EQ(Add({2, 250, 2, 0}, "x"), OutboundResult::kBusy);
  EXPECT_FALSE(dir_.Exists("outbound/00fa0002.out"));
  EXPECT_TRUE(dir_.Exists("outbound/00fa0002.bsy"));  // binkd's flag stays

  ASSERT_EQ(Add({2, 250, 3, 0}, "x"), OutboundResult::kDone) << error_;
  std::string cut = dir_.Read("outbound/00fa0003.out");
  // Takes away half of the two-byte end marker, which is enough for the packet to count as
  // damaged.
  cut.resize(cut.size() - 1);
  dir_.Write("outbound/00fa0003.out", cut);
  EXPECT_EQ(Add({2, 250, 3, 0}, "y"), OutboundResult::kFailed);
  EXPECT_NE(error_.find("is damaged (the packet ends without its end marker): left as it is"),
            std::string::npos)
      << error_;
  EXPECT_EQ(dir_.Read("outbound/00fa0003.out"), cut);
  // The add's own flag is released on failure too, or the link would stay blocked.
  EXPECT_FALSE(dir_.Exists("outbound/00fa0003.bsy"));

  // Zone and point directories are made on demand, but the configured outbound directory itself is
  // not.
  s_.outbound = dir_.File("missing");
  EXPECT_EQ(Add({2, 250, 2, 0}, "x"), OutboundResult::kFailed);
  EXPECT_EQ(error_, "no outbound directory " + dir_.File("missing"));
}

TEST_F(EchoOutboundTest, PacketLeftBeforeItsRenameIsKept) {
  const FtnAddress link{2, 250, 2, 0};
  ASSERT_EQ(Add(link, "first"), OutboundResult::kDone) << error_;
  // A run that ended between replacing the packet and renaming the new one in.
  std::filesystem::rename(dir_.File("outbound/00fa0002.out"),
                          dir_.File("outbound/00fa0002.out.tmp"));
  // With no .out in place, the .tmp holds the one copy of "first". The add has to take it up as
  // the packet; starting a new one would lose that message.
  ASSERT_EQ(Add(link, "second"), OutboundResult::kDone) << error_;
  EXPECT_EQ(Packet("outbound/00fa0002.out").messages.size(), 2u);

  // A half-written copy beside the packet goes.
  dir_.Write("outbound/00fa0002.out.tmp", "half");
  // Here the .out exists, so it wins and the .tmp is thrown away. The count of 3 shows that
  // nothing was read from the half copy.
  ASSERT_EQ(Add(link, "third"), OutboundResult::kDone) << error_;
  EXPECT_EQ(Packet("outbound/00fa0002.out").messages.size(), 3u);
  EXPECT_FALSE(dir_.Exists("outbound/00fa0002.out.tmp"));
}

// A link that binkd has not called for a long time gathers many messages in its
// packet: more are added all the same.
TEST_F(EchoOutboundTest, APacketOfManyMessagesIsAddedTo) {
  const FtnAddress link{2, 250, 2, 0};
  // One message more than the default limits allow, so the next add has to work on a packet that
  // is already past them.
  const std::vector<ads::PackedMessage> many(ads::PacketLimits{}.max_messages + 1, Message("Old"));
  ASSERT_EQ(ads::AddToOutbound(s_, link, many, error_), OutboundResult::kDone) << error_;
  ASSERT_EQ(Add(link, "New"), OutboundResult::kDone) << error_;
  // Packet() would apply the default limits, so the wider ones are passed here.
  const ads::ReadPacket r =
      ads::DecodePacket(dir_.Read("outbound/00fa0002.out"), ads::kGatheredPacketLimits);
  ASSERT_TRUE(r.complete) << r.error;
  EXPECT_EQ(r.messages.size(), many.size() + 1);
  EXPECT_EQ(r.messages.back().subject, "New");
}

// An add writes after the packet's last whole message and leaves what is before it
// byte for byte, whether the door's mark of the packet's end still holds or another
// program has changed the packet since.
TEST_F(EchoOutboundTest, AnAddLeavesTheHeaderAndEarlierMessagesAsTheyWere) {
  const FtnAddress link{2, 250, 2, 0};
  const std::string packet = "outbound/00fa0002.out";
  const std::string mark = ads::OutboundMarkName(link);
  // The bytes one add should leave at the end of the file: a packet holding just this message,
  // without its 58-byte header, which leaves the message and the two-byte end marker.
  const std::string added =
      ads::EncodePacket(ads::NewPacketHeader(s_.address, link), {Message("New")}).substr(58);
  // change runs on a packet that already holds two messages and alters the file, its mark or
  // nothing. The bytes it returns stop before the end marker, because the new message takes the
  // marker's place. With done false the add must refuse, and the returned bytes are not used.
  struct Case {
    const char* what;
    std::function<std::string()> change;  // returns the bytes the add must keep
    bool done;
  } cases[] = {
      {"as the door left it",
       [&] { return dir_.Read(packet).substr(0, dir_.Read(packet).size() - 2); }, true},
      {"added to by another program",
       [&] {
         // The password makes the header differ from one the door would write, so an add that
         // rebuilt the header would be noticed.
         ads::PacketHeader h = ads::DecodePacket(dir_.Read(packet)).header;
         h.password = "TOSSER";
         const std::string other = ads::EncodePacket(h, {Message("A"), Message("B"), Message("C")});
         dir_.Write(packet, other);
         return other.substr(0, other.size() - 2);
       },
       true},
      {"with bytes past its end marker",
       [&] {
         const std::string old = dir_.Read(packet);
         // The file still ends in two zero bytes, so its tail alone looks like a proper end. The
         // add has to find the real marker and drop the 42 bytes after it.
         dir_.Write(packet, old + std::string(40, '\x01') + std::string(2, '\0'));
         return old.substr(0, old.size() - 2);
       },
       true},
      {"cut inside a message",
       [&] {
         // Byte 80 lies 22 bytes past the header, inside the first message.
         const std::string cut = dir_.Read(packet).substr(0, 80);
         dir_.Write(packet, cut);
         return cut;
       },
       false},
      {"mark lost",
       [&] {
         std::filesystem::remove(dir_.File(mark));
         return dir_.Read(packet).substr(0, dir_.Read(packet).size() - 2);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes the packet but not its mark, so from the second case on a new packet is made next to
    // whatever mark the case before left.
    std::filesystem::remove(dir_.File(packet));
    ASSERT_EQ(ads::AddToOutbound(s_, link, {Message("First"), Message("Second")}, error_),
              OutboundResult::kDone)
        << error_;
    const std::string kept = c.change();
    // Read after change() has run, so a refused add is compared with the damaged file and not with
    // the packet as first made.
    const std::string before = dir_.Read(packet);
    if (!c.done) {
      EXPECT_EQ(Add(link, "New"), OutboundResult::kFailed);
      EXPECT_NE(error_.find("damaged"), std::string::npos) << error_;
      EXPECT_EQ(dir_.Read(packet), before);
      continue;
    }
    ASSERT_EQ(Add(link, "New"), OutboundResult::kDone) << error_;
    // Compares the whole file, so a changed header, a moved message or leftover bytes at the end
    // would all show.
    EXPECT_EQ(dir_.Read(packet), kept + added);
    // The mark vouches for the new end: the next add goes after it too.
    ASSERT_EQ(Add(link, "Newer"), OutboundResult::kDone) << error_;
    const ads::ReadPacket r = Packet(packet);
    ASSERT_TRUE(r.complete) << r.error;
    EXPECT_EQ(r.messages.back().subject, "Newer");
    EXPECT_EQ(r.messages[r.messages.size() - 2].subject, "New");
  }
}

}  // namespace
