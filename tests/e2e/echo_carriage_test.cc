// Ads carried between boards by the real binkd: the built door posts, edits and
// deletes on one board, a single poll of binkd takes the packet to the other board's
// secure inbound, and a session with the wrong password carries nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ads/echo_message.h"
#include "ads/ftn_packet.h"
#include "e2e/echo_boards.h"

namespace {

using e2e::kTimeoutMs;
using e2e::PostAd;
using e2e::TwoBoards;
using testsupport::FileNamesIn;
using testsupport::ReadWholeFile;

// binkd's packet for board B (2:250/2) in a board's outbound.
constexpr const char* kPacketForB = "/00fa0002.out";

// The ads in a packet's bytes, each read as the door reads an ad: its kind, heading
// and poster.
std::vector<std::string> AdsIn(const std::string& packet) {
  const ads::ReadPacket p = ads::DecodePacket(packet);
  EXPECT_TRUE(p.complete) << p.error;
  std::vector<std::string> out;
  for (const ads::PackedMessage& m : p.messages) {
    ads::EchoAd ad;
    std::string error;
    EXPECT_TRUE(ads::ReadEchoAd(m, ad, error)) << error;
    const char* kind = ad.kind == ads::EchoAdKind::kNew    ? "new"
                       : ad.kind == ads::EchoAdKind::kEdit ? "edit"
                                                           : "remove";
    out.push_back(std::string(kind) + " " + ad.heading + " by " + ad.poster);
  }
  return out;
}

TEST(EchoCarriage, APostEditAndDeleteReachTheOtherBoardsSecureInboundByteForByteInOnePoll) {
  TwoBoards boards("Wh1stle", "Wh1stle");
  ASSERT_TRUE(boards.started());
  // The examples' For Sale holds two ads: the new one is the third.
  ASSERT_NO_FATAL_FAILURE(PostAd(boards.a(), "Jane Roe", "Red bicycle", false));
  ASSERT_NO_FATAL_FAILURE(e2e::EditHeading(boards.a(), "Jane Roe", 3, "Blue bicycle"));
  ASSERT_NO_FATAL_FAILURE(e2e::DeleteOwnAd(boards.a(), "Jane Roe", 3));
  const std::string sent = ReadWholeFile(boards.a().outbound + kPacketForB);
  ASSERT_EQ(AdsIn(sent), (std::vector<std::string>{"new Red bicycle by Jane Roe",
                                                   "edit Blue bicycle by Jane Roe",
                                                   "remove Blue bicycle by Jane Roe"}));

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
  ASSERT_NO_FATAL_FAILURE(PostAd(boards.a(), "Jane Roe", "Red bicycle", false));
  const std::string sent = ReadWholeFile(boards.a().outbound + kPacketForB);
  ASSERT_EQ(AdsIn(sent), std::vector<std::string>{"new Red bicycle by Jane Roe"});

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
