// Ads carried between boards by the real binkd: the built door posts on one board, a
// single poll of binkd takes the packet to the other board's secure inbound, and a
// session with the wrong password carries nothing; a reply to an ad of another board
// goes back to that board the same way as netmail, or is kept without a netmail route.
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
#include "e2e/local_door.h"
#include "support/binkd_network.h"

namespace {

using e2e::kTimeoutMs;
using testsupport::BinkdBoard;
using testsupport::BinkdNetwork;
using testsupport::FileNamesIn;
using testsupport::ReadWholeFile;

// binkd's packets for board A (2:250/1) and B (2:250/2) in a board's outbound.
constexpr const char* kPacketForA = "/00fa0001.out";
constexpr const char* kPacketForB = "/00fa0002.out";

// Two boards, A and B, linked with the session passwords given; their doors the
// examples; B's binkd serving.
class TwoBoards {
 public:
  // `serving` is the board whose binkd serves; `b_settings` more lines for B's
  // ads-echo.cfg.
  TwoBoards(const std::string& a_password, const std::string& b_password, int serving = 1,
            const std::string& b_settings = "")
      : net_(2) {
    net_.Link(0, 1, a_password, b_password);
    if (!b_settings.empty()) net_.AddEchoSetting(1, b_settings);
    net_.WriteSettings();
    for (int i = 0; i < 2; ++i) testsupport::CopyExamples(net_.board(i).door);
    std::string error;
    started_ = net_.StartServer(serving, error);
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
