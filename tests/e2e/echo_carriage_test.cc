// Ads carried between boards by the real binkd: the built door posts on one board, a
// single poll of binkd takes the packet to the other board's secure inbound, and a
// session with the wrong password carries nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ads/echo_message.h"
#include "ads/ftn_packet.h"
#include "e2e/local_door.h"
#include "support/binkd_network.h"

namespace {

using e2e::kTimeoutMs;
using testsupport::BinkdBoard;
using testsupport::BinkdNetwork;
using testsupport::FileNamesIn;
using testsupport::ReadWholeFile;

// binkd's packet for board B (2:250/2) in a board's outbound.
constexpr const char* kPacketForB = "/00fa0002.out";

// Two boards, A and B, linked with the session passwords given; their doors the
// examples; B's binkd serving.
class TwoBoards {
 public:
  TwoBoards(const std::string& a_password, const std::string& b_password) : net_(2) {
    net_.Link(0, 1, a_password, b_password);
    net_.WriteSettings();
    for (int i = 0; i < 2; ++i) testsupport::CopyExamples(net_.board(i).door);
    std::string error;
    started_ = net_.StartServer(1, error);
    EXPECT_TRUE(started_) << error;
  }
  BinkdNetwork& net() { return net_; }
  const BinkdBoard& a() const { return net_.board(0); }
  const BinkdBoard& b() const { return net_.board(1); }
  bool started() const { return started_; }

 private:
  BinkdNetwork net_;
  bool started_ = false;
};

// A caller of `board`'s door posts an ad in For Sale, as the caller named.
void PostAd(const BinkdBoard& board, const std::string& caller, const std::string& heading,
            bool anonymous) {
  testsupport::TempDir screens;
  e2e::LocalDoor door(screens, e2e::LocalStart{.cwd = board.door});
  ASSERT_TRUE(door.LogOn(caller));
  ASSERT_TRUE(door.Step("p", "In which area would you like to post your ad?"));
  ASSERT_TRUE(door.Step("1", "Do you wish to remain anonymous? [Y or N]: "));
  ASSERT_TRUE(door.Step(anonymous ? "y" : "n", "HEADING: "));
  ASSERT_TRUE(door.Step(heading + "\r", "Line 1: "));
  ASSERT_TRUE(door.Step("Hardly used, collect it yourself.\r\r\r\r\r",
                        "Do you wish to save or abort this ad? [S or A]: "));
  ASSERT_TRUE(door.Step("s", "In which area would you like to post your ad?"));
  ASSERT_TRUE(door.Step("q", "Enter an Option:"));
  EXPECT_EQ(door.Quit(), 0);
}

// The headings of the ads in a packet's bytes, each read as the door reads an ad.
std::vector<std::string> HeadingsIn(const std::string& packet) {
  const ads::ReadPacket p = ads::DecodePacket(packet);
  EXPECT_TRUE(p.complete) << p.error;
  std::vector<std::string> headings;
  for (const ads::PackedMessage& m : p.messages) {
    ads::EchoAd ad;
    std::string error;
    EXPECT_TRUE(ads::ReadEchoAd(m, ad, error)) << error;
    headings.push_back(ad.heading);
  }
  return headings;
}

TEST(EchoCarriage, APostReachesTheOtherBoardsSecureInboundByteForByteInOnePoll) {
  TwoBoards boards("Wh1stle", "Wh1stle");
  ASSERT_TRUE(boards.started());
  PostAd(boards.a(), "Jane Roe", "Red bicycle", false);
  const std::string sent = ReadWholeFile(boards.a().outbound + kPacketForB);
  ASSERT_EQ(HeadingsIn(sent), std::vector<std::string>{"Red bicycle"});

  EXPECT_EQ(boards.net().Poll(0, 1, kTimeoutMs), 0);

  const std::vector<std::string> got = FileNamesIn(boards.b().inbound);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].size(), 12u) << got[0];
  EXPECT_EQ(got[0].substr(8), ".pkt");
  EXPECT_EQ(ReadWholeFile(boards.b().inbound + "/" + got[0]), sent);
  EXPECT_EQ(FileNamesIn(boards.b().insecure), std::vector<std::string>{});
  // Sent: nothing waits for B any more, and no busy flag is left behind.
  EXPECT_EQ(FileNamesIn(boards.a().outbound), std::vector<std::string>{});
}

TEST(EchoCarriage, AWrongSessionPasswordCarriesNothingAndThePacketWaits) {
  TwoBoards boards("Wh1stle", "Trumpet");
  ASSERT_TRUE(boards.started());
  PostAd(boards.a(), "Jane Roe", "Red bicycle", false);
  const std::string sent = ReadWholeFile(boards.a().outbound + kPacketForB);
  ASSERT_EQ(HeadingsIn(sent), std::vector<std::string>{"Red bicycle"});

  boards.net().Poll(0, 1, kTimeoutMs);

  EXPECT_EQ(FileNamesIn(boards.b().inbound), std::vector<std::string>{});
  EXPECT_EQ(FileNamesIn(boards.b().insecure), std::vector<std::string>{});
  EXPECT_EQ(FileNamesIn(boards.b().temp), std::vector<std::string>{});
  // The packet as it was, beside the poll binkd keeps for its next try.
  EXPECT_EQ(FileNamesIn(boards.a().outbound),
            (std::vector<std::string>{"00fa0002.dlo", "00fa0002.out"}));
  EXPECT_EQ(ReadWholeFile(boards.a().outbound + kPacketForB), sent);
  EXPECT_NE(ReadWholeFile(boards.b().root + "/binkd.log").find("ncorrect password"),
            std::string::npos)
      << ReadWholeFile(boards.b().root + "/binkd.log");
}

}  // namespace
