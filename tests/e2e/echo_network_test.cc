// Ads shared by the boards of an echo area, end to end: posted through the built door
// on one board, carried by one poll of the real binkd, taken in by `zorvik-ads import`
// on the other, where they show with their board; an edit and a removal follow the
// same way, an anonymous ad arrives without its poster's name, a ring of three boards
// delivers each ad once to each board, in a ring of four an ad reaches the board
// opposite its own only as its neighbours pass it on, and a caller's reply to a remote
// ad goes back to the ad's board as netmail, or is kept where no netmail route is set.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "ads/echo_ads.h"
#include "ads/echo_import.h"
#include "ads/echo_reply.h"
#include "ads/ftn_packet.h"
#include "ads/mail_host.h"
#include "e2e/ads_command_fixture.h"
#include "e2e/echo_boards.h"
#include "hostbbs/base_check.h"

namespace {

using e2e::BinkdBoard;
using e2e::BinkdNetwork;
using e2e::kTimeoutMs;
using e2e::PostAd;
using e2e::TwoBoards;
using testsupport::FileNamesIn;
using testsupport::ReadWholeFile;

// zorvik-ads with `args` on the board's door directory.
e2etest::Ran AdsOn(const BinkdBoard& board, std::vector<std::string> args) {
  args.insert(args.begin(), {"-d", board.door});
  return e2etest::StartProgram(e2etest::kAdsCommandBin, args, board.door).Wait();
}

// `zorvik-ads import` on the board: what it says it did.
std::string Import(const BinkdBoard& board) {
  const e2etest::Ran r = AdsOn(board, {"import"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  return r.out;
}

// For Sale as `zorvik-ads list` gives it: each ad's poster and heading.
std::vector<std::string> ForSale(const BinkdBoard& board) {
  const e2etest::Ran r = AdsOn(board, {"list", "1"});
  EXPECT_EQ(r.code, 0) << r.err;
  std::vector<std::string> rows;
  for (size_t at = 0, end; at < r.out.size(); at = end + 1) {
    end = r.out.find('\n', at);
    if (end == std::string::npos) end = r.out.size();
    std::string row = r.out.substr(at, end - at);
    // Category, number and date go; poster and heading stay.
    for (int field = 0; field < 3 && row.find('\t') != std::string::npos; ++field) {
      row.erase(0, row.find('\t') + 1);
    }
    rows.push_back(row);
  }
  return rows;
}

std::vector<std::string> Plus(std::vector<std::string> rows, const std::vector<std::string>& more) {
  rows.insert(rows.end(), more.begin(), more.end());
  return rows;
}

// The identity of the one ad of this board in its echo-ads.dat.
std::string OwnAdId(const BinkdBoard& board) {
  const std::string bytes = ReadWholeFile(board.door + "/" + ads::kEchoAdsFile);
  EXPECT_EQ(bytes.size(), static_cast<size_t>(ads::kEchoAdEntrySize));
  if (bytes.size() < ads::kEchoAdEntrySize) return "";
  return ads::DecodeEchoAdEntry(reinterpret_cast<const uint8_t*>(bytes.data())).ad_id;
}

TEST(EchoNetwork, AnAdItsEditAndItsRemovalReachTheOtherBoard) {
  TwoBoards boards("Wh1stle", "Wh1stle");
  ASSERT_TRUE(boards.started());
  const std::vector<std::string> examples = ForSale(boards.b());
  ASSERT_EQ(examples.size(), 2u);

  ASSERT_NO_FATAL_FAILURE(PostAd(boards.a(), "Jane Roe", "Red bicycle", false));
  EXPECT_EQ(boards.net().Poll(0, 1, kTimeoutMs), 0);
  EXPECT_NE(Import(boards.b()).find("1 new ads"), std::string::npos);
  EXPECT_EQ(ForSale(boards.b()), Plus(examples, {"Jane Roe @ Board A\tRed bicycle"}));
  const e2etest::Ran show = AdsOn(boards.b(), {"show", "1", "3"});
  EXPECT_NE(show.out.find("\nPosted by: Jane Roe @ Board A\n"), std::string::npos) << show.out;
  EXPECT_NE(show.out.find("\nHardly used, collect it yourself.\n"), std::string::npos) << show.out;

  ASSERT_NO_FATAL_FAILURE(e2e::EditHeading(boards.a(), "Jane Roe", 3, "Blue bicycle"));
  EXPECT_EQ(boards.net().Poll(0, 1, kTimeoutMs), 0);
  EXPECT_NE(Import(boards.b()).find("1 edited"), std::string::npos);
  EXPECT_EQ(ForSale(boards.b()), Plus(examples, {"Jane Roe @ Board A\tBlue bicycle"}));

  ASSERT_NO_FATAL_FAILURE(e2e::DeleteOwnAd(boards.a(), "Jane Roe", 3));
  EXPECT_EQ(boards.net().Poll(0, 1, kTimeoutMs), 0);
  EXPECT_NE(Import(boards.b()).find("1 removed"), std::string::npos);
  EXPECT_EQ(ForSale(boards.b()), examples);
  EXPECT_EQ(ReadWholeFile(boards.b().door + "/" + ads::kEchoAdsFile), "");
  EXPECT_EQ(FileNamesIn(boards.b().inbound), std::vector<std::string>{});
}

TEST(EchoNetwork, AnAnonymousAdReachesTheOtherBoardWithoutItsPostersName) {
  TwoBoards boards("Wh1stle", "Wh1stle");
  ASSERT_TRUE(boards.started());
  const std::vector<std::string> examples = ForSale(boards.b());
  ASSERT_NO_FATAL_FAILURE(PostAd(boards.a(), "Jane Roe", "Quiet sofa", true));
  EXPECT_EQ(boards.net().Poll(0, 1, kTimeoutMs), 0);
  const std::vector<std::string> carried = FileNamesIn(boards.b().inbound);
  ASSERT_EQ(carried.size(), 1u);
  EXPECT_EQ(ReadWholeFile(boards.b().inbound + "/" + carried[0]).find("Jane Roe"),
            std::string::npos);

  Import(boards.b());
  EXPECT_EQ(ForSale(boards.b()), Plus(examples, {"(anonymous) @ Board A\tQuiet sofa"}));
  const e2etest::Ran show = AdsOn(boards.b(), {"show", "1", "3"});
  EXPECT_NE(show.out.find("\nPosted by: Anonymous @ Board A (anonymously)\n"), std::string::npos)
      << show.out;
  // No file of B's door holds the name.
  for (const std::string& name : FileNamesIn(boards.b().door)) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ReadWholeFile(boards.b().door + "/" + name).find("Jane Roe"), std::string::npos);
  }
}

TEST(EchoNetwork, ARingOfThreeBoardsDeliversEachAdOnceToEachBoard) {
  BinkdNetwork net(3);
  net.Link(0, 1, "Pw-AB");
  net.Link(1, 2, "Pw-BC");
  net.Link(2, 0, "Pw-CA");
  net.WriteSettings();
  for (int i = 0; i < 3; ++i) testsupport::CopyExamples(net.board(i).door);
  std::string error;
  ASSERT_TRUE(net.StartServers(error)) << error;
  const std::vector<std::string> examples = ForSale(net.board(0));
  const char* posters[] = {"Ann Able", "Bob Baker", "Cy Cole"};
  for (int i = 0; i < 3; ++i) {
    ASSERT_NO_FATAL_FAILURE(
        PostAd(net.board(i), posters[i], "Ad from " + net.board(i).letter, false));
  }

  // Each link polled in turn and every board's inbound taken in, until nothing is
  // left to carry: the copies passed on round the ring come round too.
  for (int round = 0; round < 3; ++round) {
    for (const auto& [from, to] : {std::pair{0, 1}, std::pair{1, 2}, std::pair{2, 0}}) {
      EXPECT_EQ(net.Poll(from, to, kTimeoutMs), 0);
    }
    for (int i = 0; i < 3; ++i) Import(net.board(i));
  }

  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE("board " + net.board(i).letter);
    std::vector<std::string> expected;
    expected.reserve(3);
    for (int j = 0; j < 3; ++j) {
      expected.push_back(std::string(posters[j]) +
                         (i == j ? "" : " @ Board " + net.board(j).letter) + "\tAd from " +
                         net.board(j).letter);
    }
    std::vector<std::string> got = ForSale(net.board(i));
    ASSERT_GE(got.size(), examples.size());
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 2), examples);
    got.erase(got.begin(), got.begin() + 2);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);
    EXPECT_EQ(FileNamesIn(net.board(i).inbound), std::vector<std::string>{});
  }
}

// A ring of four boards, each linked to its two neighbours only: A's ad reaches C, which
// A does not link, only as B and D pass it on; C takes the first copy, drops the second
// as seen before, and passes on neither, since SEEN-BY names both its links; nothing
// comes back to A.
TEST(EchoNetwork, InARingOfFourTheBoardsPassTheAdOnToTheBoardOppositeOnce) {
  BinkdNetwork net(4);
  net.Link(0, 1, "Pw-AB");
  net.Link(1, 2, "Pw-BC");
  net.Link(2, 3, "Pw-CD");
  net.Link(3, 0, "Pw-DA");
  net.WriteSettings();
  for (int i = 0; i < 4; ++i) testsupport::CopyExamples(net.board(i).door);
  std::string error;
  ASSERT_TRUE(net.StartServers(error)) << error;
  const std::vector<std::string> examples = ForSale(net.board(0));
  ASSERT_NO_FATAL_FAILURE(PostAd(net.board(0), "Ann Able", "Ad from A", false));
  const std::vector<std::string> with_ad = Plus(examples, {"Ann Able @ Board A\tAd from A"});
  const auto read = [](const std::string& counts) { return counts.substr(0, counts.find(':')); };
  const std::string none = "0 new ads, 0 edited, 0 removed; 0 seen before";

  struct Step {
    int from, to;       // the poll
    int board;          // whose import follows
    const char* taken;  // what its import says
    const char* passed;
  } steps[] = {
      {0, 1, 1, "1 new ads, 0 edited, 0 removed; 0 seen before", "1 passed on"},
      {0, 3, 3, "1 new ads, 0 edited, 0 removed; 0 seen before", "1 passed on"},
      {1, 2, 2, "1 new ads, 0 edited, 0 removed; 0 seen before", "0 passed on"},
      {3, 2, 2, "0 new ads, 0 edited, 0 removed; 1 seen before", "0 passed on"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::to_string(step.from) + " polls " + std::to_string(step.to));
    // C has nothing before a neighbour passes the ad on.
    if (step.board != 2) {
      EXPECT_EQ(ForSale(net.board(2)), examples);
    }
    EXPECT_EQ(net.Poll(step.from, step.to, kTimeoutMs), 0);
    const std::string counts = Import(net.board(step.board));
    EXPECT_EQ(read(counts), "Read 1 messages") << counts;
    EXPECT_NE(counts.find(step.taken), std::string::npos) << counts;
    EXPECT_NE(counts.find(step.passed), std::string::npos) << counts;
  }
  // Every link polled once more: nothing is left to carry, and A takes nothing.
  for (const auto& [from, to] :
       {std::pair{0, 1}, std::pair{1, 2}, std::pair{2, 3}, std::pair{3, 0}}) {
    EXPECT_EQ(net.Poll(from, to, kTimeoutMs), 0);
  }
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE("board " + net.board(i).letter);
    const std::string counts = Import(net.board(i));
    EXPECT_EQ(read(counts), "Read 0 messages") << counts;
    EXPECT_NE(counts.find(none), std::string::npos) << counts;
    EXPECT_EQ(FileNamesIn(net.board(i).inbound), std::vector<std::string>{});
    EXPECT_EQ(ForSale(net.board(i)), i == 0 ? Plus(examples, {"Ann Able\tAd from A"}) : with_ad);
  }
}

// The files of a door directory kept for the sysop as undelivered replies.
std::vector<std::string> KeptReplies(const BinkdBoard& board) {
  std::vector<std::string> kept;
  for (const std::string& name : FileNamesIn(board.door)) {
    if (name.rfind("unsent-reply-", 0) == 0) kept.push_back(board.door + "/" + name);
  }
  return kept;
}

TEST(EchoNetwork, AReplyToARemoteAdGoesBackToItsBoardAsNetmailOrIsKept) {
  for (const bool netmail : {true, false}) {
    SCOPED_TRACE(netmail ? "Netmail direct" : "no Netmail line");
    // A serves: B's polls fetch A's ads and take B's netmail back.
    TwoBoards boards("Wh1stle", "Wh1stle", 0, netmail ? "Netmail direct" : "");
    ASSERT_TRUE(boards.started());
    ASSERT_NO_FATAL_FAILURE(PostAd(boards.a(), "Jane Roe", "Red bicycle", false));
    EXPECT_EQ(boards.net().Poll(1, 0, kTimeoutMs), 0);
    {
      // The door takes the ad in as it starts.
      testsupport::TempDir screens;
      e2e::LocalDoor door(screens, e2e::LocalStart{.cwd = boards.b().door});
      ASSERT_TRUE(door.LogOn("John Doe"));
      ASSERT_TRUE(door.Step("r", "In which area would you like to view the ads?"));
      ASSERT_TRUE(door.Step("1", "At which ad would you like to start reading?"));
      ASSERT_TRUE(door.Step("3\r", "Posted by: Jane Roe @ Board A"));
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
    EXPECT_EQ(boards.net().Poll(1, 0, kTimeoutMs), 0);
    if (!netmail) {
      Import(boards.a());
      EXPECT_FALSE(std::filesystem::exists(boards.a().door + "/" + ads::kNetmailInFile));
      const std::vector<std::string> kept = KeptReplies(boards.b());
      ASSERT_EQ(kept.size(), 1u);
      const std::string letter = ReadWholeFile(kept[0]);
      EXPECT_EQ(letter.rfind("To: Jane Roe @ Board A\r\nFrom: John Doe\r\n", 0), 0u) << letter;
      EXPECT_NE(letter.find("  Is the bike still for sale?\r\n"), std::string::npos) << letter;
      continue;
    }
    EXPECT_EQ(KeptReplies(boards.b()), std::vector<std::string>{});
    // The netmail as binkd filed it in A's inbound.
    const std::vector<std::string> carried = FileNamesIn(boards.a().inbound);
    ASSERT_EQ(carried.size(), 1u);
    const ads::ReadPacket p =
        ads::DecodePacket(ReadWholeFile(boards.a().inbound + "/" + carried[0]));
    ASSERT_TRUE(p.complete) << p.error;
    ASSERT_EQ(p.messages.size(), 1u);
    const ads::PackedMessage& m = p.messages[0];
    EXPECT_EQ(m.to, "Jane Roe");
    EXPECT_EQ(m.from, "John Doe");
    EXPECT_EQ(m.subject, "A Reply To Your Ad");
    EXPECT_NE(
        m.text.find(std::string("\x01") + ads::kReplyKludge + ": " + OwnAdId(boards.a()) + "\r"),
        std::string::npos)
        << m.text;
    EXPECT_NE(m.text.find("Is the bike still for sale?"), std::string::npos) << m.text;
    // A's import delivers it into A's MAIL base, to the poster, from the replier at B.
    const std::filesystem::path was = std::filesystem::current_path();
    std::filesystem::current_path(boards.a().door);
    adstest::LayOutMailHost({});
    std::filesystem::current_path(was);
    EXPECT_NE(Import(boards.a()).find("1 replies delivered"), std::string::npos);
    std::filesystem::current_path(boards.a().door);
    const hostbbs::BaseCheck check = hostbbs::CheckMessageBase("mail\\", "MAIL");
    std::filesystem::current_path(was);
    EXPECT_EQ(check.fault, "");
    const size_t replies =
        std::count_if(check.listing.begin(), check.listing.end(), [](const std::string& l) {
          return l.find("from \"John Doe @ Board B\" to \"Jane Roe\"") != std::string::npos;
        });
    EXPECT_EQ(replies, 1u);
    EXPECT_FALSE(std::filesystem::exists(boards.a().door + "/" + ads::kNetmailInFile));
    EXPECT_EQ(FileNamesIn(boards.a().inbound), std::vector<std::string>{});
  }
}

}  // namespace
