// Ads carried between boards by the real binkd: the built door posts, edits and
// deletes on one board, a single poll of binkd takes the packet to the other board's
// secure inbound, and a session with the wrong password carries nothing; a reply to
// an ad of another board goes back to that board the same way as netmail, or is kept
// without a netmail route.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "ads/ad_record.h"
#include "ads/echo_ads.h"
#include "ads/echo_entries.h"
#include "ads/echo_message.h"
#include "ads/echo_reply.h"
#include "ads/ftn_packet.h"
#include "e2e/echo_boards.h"

namespace {

using e2e::BinkdBoard;
using e2e::kTimeoutMs;
using e2e::PostAd;
using e2e::TwoBoards;
using testsupport::FileNamesIn;
using testsupport::ReadWholeFile;

// binkd's packets for board A (2:250/1) and B (2:250/2) in a board's outbound.
constexpr const char* kPacketForA = "/00fa0001.out";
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

// Marks ad 1 of For Sale in `board`'s door as an ad that came from board A, as the
// import files one: its entry in echo-ads.dat.
void MarkFirstAdFromA(const BinkdBoard& board) {
  const std::string data = ReadWholeFile(board.door + "/For_Sale.DAT");
  ASSERT_GE(data.size(), static_cast<size_t>(ads::kAdRecordSize));
  const ads::AdRecord ad = ads::DecodeAdRecord(reinterpret_cast<const uint8_t*>(data.data()));
  ads::EchoAdEntry e;
  e.category = 1;
  e.post_date = ad.PostDate;
  e.crc = ads::AdTextsCrc(ad);
  e.ad_id = "2:250/1 0badcafe";
  e.board = "Board A";
  e.origin = "2:250/1";
  std::ofstream(board.door + "/" + ads::kEchoAdsFile, std::ios::binary)
      << adstest::EchoEntryBytes(e);
}

// The files of a door directory kept for the sysop as undelivered replies.
std::vector<std::string> KeptReplies(const BinkdBoard& board) {
  std::vector<std::string> kept;
  for (const std::string& name : FileNamesIn(board.door)) {
    if (name.rfind("unsent-reply-", 0) == 0) kept.push_back(board.door + "/" + name);
  }
  return kept;
}

TEST(EchoCarriage, AReplyToAnAdOfAnotherBoardGoesBackAsNetmailOrIsKept) {
  for (const bool netmail : {true, false}) {
    SCOPED_TRACE(netmail ? "Netmail direct" : "no Netmail line");
    TwoBoards boards("Wh1stle", "Wh1stle", 0, netmail ? "Netmail direct" : "");
    ASSERT_TRUE(boards.started());
    ASSERT_NO_FATAL_FAILURE(MarkFirstAdFromA(boards.b()));
    {
      testsupport::TempDir screens;
      e2e::LocalDoor door(screens, e2e::LocalStart{.cwd = boards.b().door});
      ASSERT_TRUE(door.LogOn("John Doe"));
      ASSERT_TRUE(door.Step("r", "In which area would you like to view the ads?"));
      ASSERT_TRUE(door.Step("1", "At which ad would you like to start reading?"));
      ASSERT_TRUE(door.Step("1\r", "Posted by: JANE ROE @ Board A"));
      ASSERT_TRUE(door.Step("r", "Line 1:"));
      ASSERT_TRUE(door.Step("Is the bike still for sale?\r\r\r\r\r", "save or abort this reply?"));
      if (netmail) {
        ASSERT_TRUE(door.Step("s", "[R]eply, [N]ext, [P]revious or [Q]uit:"));
      } else {
        ASSERT_TRUE(door.Step(
            "s", "Sorry, your reply could not be delivered.  It has been kept for the sysop."));
        ASSERT_TRUE(door.Step("\r", "[R]eply, [N]ext, [P]revious or [Q]uit:"));
      }
      door.pty().Send("qqq");
      ASSERT_EQ(door.pty().Wait(kTimeoutMs), 0);
    }
    const std::string sent = ReadWholeFile(boards.b().outbound + kPacketForA);

    EXPECT_EQ(boards.net().Poll(1, 0, kTimeoutMs), 0);

    const std::vector<std::string> got = FileNamesIn(boards.a().inbound);
    if (!netmail) {
      EXPECT_EQ(sent, "");
      EXPECT_EQ(got, std::vector<std::string>{});
      const std::vector<std::string> kept = KeptReplies(boards.b());
      ASSERT_EQ(kept.size(), 1u);
      const std::string letter = ReadWholeFile(kept[0]);
      EXPECT_EQ(letter.rfind("To: JANE ROE @ Board A\r\nFrom: John Doe\r\n", 0), 0u) << letter;
      EXPECT_NE(letter.find("  Is the bike still for sale?\r\n"), std::string::npos) << letter;
      continue;
    }
    EXPECT_EQ(KeptReplies(boards.b()), std::vector<std::string>{});
    ASSERT_EQ(got.size(), 1u);
    const std::string carried = ReadWholeFile(boards.a().inbound + "/" + got[0]);
    EXPECT_EQ(carried, sent);
    const ads::ReadPacket p = ads::DecodePacket(carried);
    ASSERT_TRUE(p.complete) << p.error;
    ASSERT_EQ(p.messages.size(), 1u);
    const ads::PackedMessage& m = p.messages[0];
    EXPECT_EQ(m.to, "JANE ROE");
    EXPECT_EQ(m.from, "John Doe");
    EXPECT_EQ(m.subject, "A Reply To Your Ad");
    EXPECT_NE(m.text.find(std::string("\x01") + ads::kReplyKludge + ": 2:250/1 0badcafe\r"),
              std::string::npos)
        << m.text;
    EXPECT_NE(m.text.find("Is the bike still for sale?"), std::string::npos) << m.text;
    EXPECT_EQ(FileNamesIn(boards.b().outbound), std::vector<std::string>{});
  }
}

}  // namespace
