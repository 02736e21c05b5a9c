// Find Ads in the built door, driven by a remote caller on a socketpair: the hits of
// every category in order, accents folded, anonymous names never matched, the pager,
// reading and answering from a hit, and a hit whose ad another node removed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ads/ad_record.h"
#include "e2e/remote_door.h"

namespace {

using namespace e2e;

struct Ad {
  std::string poster;
  int32_t date;
  std::string heading;
  uint8_t anonymous = 0;
  std::string line1 = "";
};

std::string AdsBytes(const std::vector<Ad>& ads) {
  std::string out;
  for (const Ad& a : ads) {
    ads::AdRecord r;
    r.PosterName = a.poster;
    r.PostDate = a.date;
    r.Heading = a.heading;
    r.Anonymous = a.anonymous;
    r.TextLines[0] = a.line1;
    uint8_t buf[ads::kAdRecordSize];
    ads::EncodeAdRecord(r, buf);
    out.append(reinterpret_cast<char*>(buf), sizeof buf);
  }
  return out;
}

class FindAds : public ::testing::Test {
 protected:
  FindAds() : door_({"", "GAP", "DOOR.SYS", kDoorSys, LineKind::kSocket}) {}
  void SetUp() override {
    ASSERT_TRUE(door_.WaitScreen("Enter an Option:"));
    // The example categories: 1 For Sale, 2 Computer Equipment, 3 Wanted.
    Write("For_Sale.DAT", {{"JANE ROE", 20240105, "Mountain bike, 21 gears"},
                           {"SAM SPADE", 20240110, "Sofa, three seats", 1, "A bike rack too"},
                           {"OLD MAN", 20240201, "Kids bike", 0,
                            "Caf\x82 racer from \x9A"
                            "berlingen"},
                           {"MOTO", 20240301, "Motorbike"}});
    Write("Computer.DAT",
          {{"PC PETE", 20240101, "Old PC"}, {"PC PETE", 20240120, "Exercise bike computer"}});
    Write("Wanted.DAT", {{"WANDA", 20240201, "Bike wanted"}});
  }
  void Write(const std::string& file, const std::vector<Ad>& ads) {
    door_.dir().Write(file, AdsBytes(ads));
  }
  // The rows of the door's screen from `from` on, up to the first empty one.
  std::vector<std::string> Rows(int from) {
    std::vector<std::string> rows;
    const std::string screen = door_.Screen();
    for (int y = from; y <= 23 && !DumpRow(screen, y).empty(); ++y)
      rows.push_back(DumpRow(screen, y));
    return rows;
  }
  bool Search(const std::string& words, const std::string& shown) {
    return door_.Step(words + "\r", shown);
  }

  RemoteDoor door_;
};

TEST_F(FindAds, HitsOfEveryCategoryNewestFirst) {
  ASSERT_TRUE(door_.Step("f", "Find ads with these words:"));
  EXPECT_TRUE(DumpHas(door_.Screen(), "bik finds bike and biking, but not"));
  ASSERT_TRUE(Search("BIK", "Number to read, or <Enter> to quit:"));
  EXPECT_EQ(Rows(1), (std::vector<std::string>{
                         " 5 ads match, the newest first:",
                         "  #  Category            Ad  Posted on    Heading",
                         "  1  For Sale             3  2024-Feb-1   Kids bike",
                         "  2  Wanted               1  2024-Feb-1   Bike wanted",
                         "  3  Computer Equipme     2  2024-Jan-20  Exercise bike computer",
                         "  4  For Sale             2  2024-Jan-10  Sofa, three seats",
                         "  5  For Sale             1  2024-Jan-5   Mountain bike, 21 gears",
                     }));
  EXPECT_EQ(DumpAttr(door_.Screen(), 3, 3), 0x0C);  // the list number as a key
  if (testsupport::TmuxAvailable()) door_.ExpectBothEndsAlike();

  // Accents and letter case folded, the words in any order.
  ASSERT_TRUE(door_.Step("\r", "Find ads with these words:"));
  ASSERT_TRUE(Search("uber CAFE", "Number to read, or <Enter> to quit:"));
  EXPECT_EQ(Rows(3),
            (std::vector<std::string>{"  1  For Sale             3  2024-Feb-1   Kids bike"}));

  // SAM SPADE's ad is anonymous: his name finds nothing, its own words do.
  ASSERT_TRUE(door_.Step("\r", "Find ads with these words:"));
  ASSERT_TRUE(Search("spade", "No ads match."));
  ASSERT_TRUE(Search("sam sofa", "No ads match."));
  ASSERT_TRUE(Search("rack sofa", "Number to read, or <Enter> to quit:"));
  EXPECT_FALSE(DumpHas(door_.Screen(), "SAM SPADE"));
  ASSERT_TRUE(door_.Step("1\r", "[R]eply, [N]ext hit, [P]revious hit or [Q]uit:"));
  EXPECT_EQ(DumpRow(door_.Screen(), 2), "          Posted by: Anonymous");
  EXPECT_FALSE(DumpHas(door_.Screen(), "SAM SPADE"));
  ASSERT_TRUE(door_.Step("q", "Number to read, or <Enter> to quit:"));

  // Enter alone: back to the main menu.
  ASSERT_TRUE(door_.Step("\r", "Find ads with these words:"));
  ASSERT_TRUE(door_.Step("\r", "Enter an Option:"));
  door_.Type("q");
  EXPECT_EQ(door_.Wait(), 0);
  EXPECT_FALSE(door_.dir().Exists("lock.rec"));
}

TEST_F(FindAds, ReadNextPreviousAndReplyFromTheHits) {
  ASSERT_TRUE(door_.Step("f", "Find ads with these words:"));
  ASSERT_TRUE(Search("bike", "Number to read, or <Enter> to quit:"));
  ASSERT_TRUE(door_.Step("3\r", "[R]eply, [N]ext hit, [P]revious hit or [Q]uit:"));
  EXPECT_EQ(DumpRow(door_.Screen(), 1), "          Ad Number: 2");
  EXPECT_EQ(DumpRow(door_.Screen(), 5), "      Exercise bike computer");
  ASSERT_TRUE(door_.Step("n", "Sofa, three seats"));
  ASSERT_TRUE(door_.Step("n", "Mountain bike, 21 gears"));
  EXPECT_EQ(DumpRow(door_.Screen(), 2), "          Posted by: JANE ROE");
  ASSERT_TRUE(door_.Step("n", "Number to read, or <Enter> to quit:"));  // past the last hit
  ASSERT_TRUE(door_.Step("2\r", "Bike wanted"));
  ASSERT_TRUE(door_.Step("p", "Kids bike"));
  ASSERT_TRUE(door_.Step("p", "Number to read, or <Enter> to quit:"));  // before the first
  ASSERT_TRUE(door_.Step("5\r", "Posted by: JANE ROE"));
  ASSERT_TRUE(door_.Step("r", "Line 1:"));
  ASSERT_TRUE(door_.Step("Found it in a search.\r\r\r\r\r", "save or abort this reply?"));
  ASSERT_TRUE(door_.Step("s", "[R]eply, [N]ext hit, [P]revious hit or [Q]uit:"));
  EXPECT_EQ(DumpRow(door_.Screen(), 5), "      Mountain bike, 21 gears");
  std::string listing =
      testsupport::ShellOutput(std::string(ZORVIK_TOOLS_DIR) + "/msgbase_reader '" +
                               door_.dir().File("mail") + "' MAIL; echo exit=$?");
  EXPECT_NE(listing.find("from \"Carl Caller\" to \"JANE ROE\" subject \"A Reply To Your Ad\""),
            std::string::npos)
      << listing;
  EXPECT_NE(listing.find("|   Found it in a search."), std::string::npos);
  EXPECT_NE(listing.find("exit=0"), std::string::npos);
  EXPECT_NE(ReadWholeFile(door_.dir().File("zorvik.log")).find("Carl Caller replied to JANE ROE"),
            std::string::npos);
  door_.Type("q\r\rq");
  EXPECT_EQ(door_.Wait(), 0);
}

// Between the list and the reading another node removes ads: a hit that moved is
// shown under its new number, one that is gone says so and shows nothing else.
TEST_F(FindAds, AdsRemovedMeanwhile) {
  ASSERT_TRUE(door_.Step("f", "Find ads with these words:"));
  ASSERT_TRUE(Search("bike", "Number to read, or <Enter> to quit:"));
  Write("For_Sale.DAT", {{"SAM SPADE", 20240110, "Sofa, three seats", 1, "A bike rack too"},
                         {"OLD MAN", 20240201, "Kids bike", 0,
                          "Caf\x82 racer from \x9A"
                          "berlingen"},
                         {"MOTO", 20240301, "Motorbike"}});
  ASSERT_TRUE(door_.Step("5\r", "Sorry, this ad has been removed meanwhile."));
  const std::string gone = door_.Screen();
  EXPECT_FALSE(DumpHas(gone, "Mountain bike"));
  EXPECT_FALSE(DumpHas(gone, "Posted by"));
  EXPECT_FALSE(DumpHas(gone, "[R]eply"));
  ASSERT_TRUE(door_.Step("\r", "Number to read, or <Enter> to quit:"));
  EXPECT_EQ(Rows(1).size(), 6u);  // the count, the heads and the four hits left
  EXPECT_FALSE(DumpHas(door_.Screen(), "Mountain bike"));
  ASSERT_TRUE(door_.Step("1\r", "[R]eply, [N]ext hit, [P]revious hit or [Q]uit:"));
  EXPECT_EQ(DumpRow(door_.Screen(), 1), "          Ad Number: 2");
  EXPECT_EQ(DumpRow(door_.Screen(), 5), "      Kids bike");
  door_.Type("q\r\rq");
  EXPECT_EQ(door_.Wait(), 0);
}

TEST_F(FindAds, ThePagerAndTheLimit) {
  std::vector<Ad> many;
  for (int i = 1; i <= 230; ++i)
    many.push_back({"LAMP SELLER", 20240101 + i % 28, "Lamp " + std::to_string(i)});
  Write("Wanted.DAT", many);
  ASSERT_TRUE(door_.Step("f", "Find ads with these words:"));
  ASSERT_TRUE(Search("lamp", "More? [Y,n]"));
  std::vector<std::string> page = Rows(1);
  ASSERT_EQ(page.size(), 23u);  // 22 lines and the question
  EXPECT_EQ(page[0], " 230 ads match, the newest first:");
  EXPECT_EQ(page[2], "  1  Wanted             223  2024-Jan-28  Lamp 223");
  EXPECT_EQ(page[21], " 20  Wanted             137  2024-Jan-26  Lamp 137");
  // Enter goes on: 22 more lines, the question taken off its row.
  ASSERT_TRUE(door_.Step("\r", " 42  Wanted"));
  EXPECT_FALSE(DumpHas(door_.Screen(), " 43  Wanted"));
  EXPECT_EQ(DumpRow(door_.Screen(), 23), "More? [Y,n]");
  EXPECT_EQ(DumpRow(door_.Screen(), 1), " 21  Wanted             109  2024-Jan-26  Lamp 109");
  // N stops the list; the question for a number follows.
  ASSERT_TRUE(door_.Step("n", "Number to read, or <Enter> to quit:"));
  EXPECT_FALSE(DumpHas(door_.Screen(), " 43  Wanted"));
  // Through to the end: 200 listed, and the line that says more matched.
  ASSERT_TRUE(door_.Step("\r", "Find ads with these words:"));
  ASSERT_TRUE(door_.Step("lamp\r", "More? [Y,n]"));
  for (int i = 1; i < 9; ++i) ASSERT_TRUE(door_.Step(" ", "More? [Y,n]"));
  ASSERT_TRUE(door_.Step("y", "Number to read, or <Enter> to quit:"));
  EXPECT_TRUE(DumpHas(door_.Screen(), "200  Wanted"));
  EXPECT_TRUE(
      DumpHas(door_.Screen(), "     ... and 30 more, not listed.  More words find fewer ads."));
  ASSERT_TRUE(door_.Step("200\r", "[R]eply, [N]ext hit, [P]revious hit or [Q]uit:"));
  // Typed ahead, the keys are taken in turn.
  ASSERT_TRUE(door_.Step("qn\r\r", "Enter an Option:"));
  door_.Type("q");
  EXPECT_EQ(door_.Wait(), 0);
}

}  // namespace
