#include "ads/edit_ads.h"

#include <unistd.h>

#include "ads/ads_file.h"
#include "ads_fixture.h"

namespace adstest {
namespace {

class EditAdsTest : public AdsTest {
 protected:
  void SetUp() override {
    AdsTest::SetUp();
    MakeDoor({"For Sale"});
    ads_ = {{"JANE ROE", 19940301, "janes"},
            {"JOHN DOE", 19940302, "mine", 0, {"l1", "l2", "l3", "l4", "l5"}},
            {"JOHN DOE", 19940303, "mine anonymous", 1}};
    dir_.Write("For_Sale.DAT", AdsBytes(ads_));
    ads::Ads().CurrentCategory = 1;
  }
  std::vector<AdSpec> ads_;
};

TEST_F(EditAdsTest, ListsOwnAdsAnonymousOnesIncluded) {
  Type("\r");
  RunOk([] { ads::EditOwnAds(); });
  EXPECT_EQ(testsupport::DoorHarness::RowText(2), "You posted the following ads in this section:");
  EXPECT_EQ(testsupport::DoorHarness::RowText(4), "   2. mine");
  EXPECT_EQ(testsupport::DoorHarness::RowText(5), "   3. mine anonymous");
  EXPECT_EQ(testsupport::DoorHarness::Attr(4, 4), 0x0B);
  EXPECT_EQ(testsupport::DoorHarness::Attr(7, 4), 0x0D);
  EXPECT_FALSE(ScreenHas("janes"));
}

TEST_F(EditAdsTest, NoOwnAdsInTheCategory) {
  SetUpDoor("Jane Roe");  // case matters: not JANE ROE
  RunOk([] { ads::LoadRules(); });
  ads::Ads().CurrentCategory = 1;
  Type("\r");
  RunOk([] { ads::EditOwnAds(); });
  EXPECT_TRUE(ScreenHas("Sorry, there are no ads in this section posted by you."));
  EXPECT_TRUE(ScreenHas("Please press <Enter> to continue."));
}

TEST_F(EditAdsTest, WrongNumbersJustAskAgain) {
  // Somebody else's ad, 0, beyond the end, letters: the prompt again, then Enter.
  Type("1\r0\r9\rab\r\r");
  RunOk([] { ads::EditOwnAds(); });
  std::string screen = Screen();
  size_t prompts = 0;
  for (size_t p = 0; (p = screen.find("Number of ad or <Enter> to quit:", p)) != std::string::npos;
       ++p) {
    ++prompts;
  }
  EXPECT_EQ(prompts, 5u);
  EXPECT_FALSE(ScreenHas("Would you like to edit"));
  EXPECT_EQ(dir_.Read("For_Sale.DAT"), AdsBytes(ads_));
}

TEST_F(EditAdsTest, EditHeadingAndLinesStoredAtOnce) {
  // A new heading, line 3 emptied, B redraws, Q ends.
  Type(
      "2\re"
      "aNew heading\r"
      "3\r"
      "b"
      "q");
  RunOk([] { ads::EditOwnAds(); });
  std::string bytes = dir_.Read("For_Sale.DAT");
  ads::AdRecord ad = ads::DecodeAdRecord(reinterpret_cast<const uint8_t*>(bytes.data()) + 422);
  EXPECT_EQ(ad.Heading, "New heading");
  EXPECT_EQ(ad.TextLines[2], "");
  EXPECT_EQ(ad.TextLines[1], "l2");
  EXPECT_EQ(ad.PosterName, "JOHN DOE");
  EXPECT_EQ(ad.PostDate, 19940302);
  EXPECT_EQ(Headings(bytes), (std::vector<std::string>{"janes", "New heading", "mine anonymous"}));
  EXPECT_EQ(testsupport::DoorHarness::RowText(3), "A.   New heading");
  EXPECT_EQ(testsupport::DoorHarness::Attr(6, 3), 0x1F);
  EXPECT_EQ(testsupport::DoorHarness::RowText(4), "B.   Anonymous=No");
}

TEST_F(EditAdsTest, DeleteAfterConfirmation) {
  Type("3\rdn");
  RunOk([] { ads::EditOwnAds(); });
  EXPECT_EQ(dir_.Read("For_Sale.DAT"), AdsBytes(ads_));
  Type("3\rDy");
  RunOk([] { ads::EditOwnAds(); });
  EXPECT_TRUE(ScreenHas("Please wait a moment..."));
  EXPECT_EQ(Headings(dir_.Read("For_Sale.DAT")), (std::vector<std::string>{"janes", "mine"}));
}

TEST_F(EditAdsTest, LongNamesCompareByTheirFirstThirtyCharacters) {
  std::string name = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  SetUpDoor(name);
  RunOk([] { ads::LoadRules(); });
  ads::Ads().CurrentCategory = 1;
  dir_.Write("For_Sale.DAT", AdsBytes({{name.substr(0, 30), 19940301, "long"}}));
  Type("\r");
  RunOk([] { ads::EditOwnAds(); });
  EXPECT_TRUE(ScreenHas("   1. long"));
}

TEST_F(EditAdsTest, AnAdGoneMeanwhileAsksForTheNumberAgain) {
  // Between the list and the fetch another node removes the last ad.
  std::string file = dir_.File("For_Sale.DAT");
  bool cut = false;
  platform::FileHooksForTest().fail = [&](platform::FileOp op, const std::string& path) {
    if (op == platform::FileOp::kOpen && path == "For_Sale.DAT" && !cut &&
        ScreenHas("Number of ad or <Enter> to quit:")) {
      cut = true;
      EXPECT_EQ(truncate(file.c_str(), 2 * ads::kAdRecordSize), 0);
    }
    return 0;
  };
  Type("3\r\r");
  RunOk([] { ads::EditOwnAds(); });
  EXPECT_TRUE(cut);
  EXPECT_FALSE(ScreenHas("Would you like to edit"));
}

// Another writer replaces the data file with `ads` once the screen shows `when`, on
// the next open of the data file (the edit's or delete's own).
void RewriteWhenShown(testsupport::TempDir& dir, const std::string& when,
                      const std::vector<AdSpec>& ads, bool& done) {
  std::string file = dir.File("For_Sale.DAT");
  std::string bytes = AdsBytes(ads);
  platform::FileHooksForTest().fail = [=, &done](platform::FileOp op, const std::string& path) {
    if (op == platform::FileOp::kOpen && path == "For_Sale.DAT" && !done &&
        testsupport::DoorHarness::ScreenHas(when)) {
      done = true;
      FILE* f = fopen(file.c_str(), "wb");
      fwrite(bytes.data(), 1, bytes.size(), f);
      fclose(f);
    }
    return 0;
  };
}

TEST_F(EditAdsTest, AnEditFollowsTheAdWhereOtherNodesMovedIt) {
  // After the fetch another node deletes ad 1, so the caller's ad 2 is now ad 1 and
  // position 2 holds the caller's other ad: the change goes to the ad that was shown.
  bool moved = false;
  RewriteWhenShown(dir_, "Entry to edit or Q to quit:", {ads_[1], ads_[2]}, moved);
  Type("2\reaChanged\r3third\rq");
  RunOk([] { ads::EditOwnAds(); });
  EXPECT_TRUE(moved);
  std::string bytes = dir_.Read("For_Sale.DAT");
  EXPECT_EQ(Headings(bytes), (std::vector<std::string>{"Changed", "mine anonymous"}));
  ads::AdRecord ad = ads::DecodeAdRecord(reinterpret_cast<const uint8_t*>(bytes.data()));
  EXPECT_EQ(ad.TextLines[2], "third");
  EXPECT_EQ(ad.TextLines[0], "l1");
  EXPECT_EQ(bytes.substr(ads::kAdRecordSize), AdBytes(ads_[2]));
  EXPECT_EQ(ads::Ads().CurrentAdNumber, 1);
  EXPECT_FALSE(ScreenHas("removed"));
}

TEST_F(EditAdsTest, AnEditOfAnAdRemovedMeanwhileSaysSo) {
  bool removed = false;
  RewriteWhenShown(dir_, "Entry to edit or Q to quit:", {ads_[0], ads_[2]}, removed);
  Type("2\reaChanged\r\r");
  RunOk([] { ads::EditOwnAds(); });
  EXPECT_TRUE(removed);
  EXPECT_EQ(dir_.Read("For_Sale.DAT"), AdsBytes({ads_[0], ads_[2]}));
  EXPECT_TRUE(ScreenHas("Sorry, this ad has been removed meanwhile: your change was not saved."));
  EXPECT_TRUE(ScreenHas("Please press <Enter> to continue."));
}

TEST_F(EditAdsTest, ADeleteAfterOtherNodesRemovedAnEarlierAd) {
  // The caller chose ad 3; before the delete another node removed ad 1 (the caller's
  // ad is now ad 2), or removed the caller's ad itself.
  struct Case {
    const char* what;
    std::vector<AdSpec> meanwhile;
    std::vector<std::string> after;
    bool told;
  } cases[] = {
      {"moved", {ads_[1], ads_[2]}, {"mine"}, false},
      {"gone", {ads_[0], ads_[1]}, {"janes", "mine"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUpDoor();
    RunOk([] { ads::LoadRules(); });
    ads::Ads().CurrentCategory = 1;
    dir_.Write("For_Sale.DAT", AdsBytes(ads_));
    bool done = false;
    RewriteWhenShown(dir_, "Please wait a moment...", c.meanwhile, done);
    Type(c.told ? "3\rdy\r" : "3\rdy");
    RunOk([] { ads::EditOwnAds(); });
    EXPECT_TRUE(done);
    EXPECT_EQ(Headings(dir_.Read("For_Sale.DAT")), c.after);
    EXPECT_EQ(ScreenHas("Sorry, this ad had already been removed."), c.told);
  }
}

TEST_F(EditAdsTest, NumbersOfFourAndFiveDigitsAreReadWhole) {
  // 1200 ads, all but ad 100 the caller's: "1001" opens ad 1001, not ad 100; numbers
  // beyond the ads, or beyond what a number holds, ask again.
  std::vector<AdSpec> many;
  for (int i = 1; i <= 1200; ++i) {
    many.push_back({i == 100 ? "JANE ROE" : "JOHN DOE", 19940301, "ad " + std::to_string(i)});
  }
  dir_.Write("For_Sale.DAT", AdsBytes(many));
  Type("1201\r99999\r4294967297\r1001\req");
  RunOk([] { ads::EditOwnAds(); });
  EXPECT_EQ(ads::Ads().CurrentAdNumber, 1001);
  EXPECT_EQ(testsupport::DoorHarness::RowText(3), "A.   ad 1001");
  EXPECT_EQ(dir_.Read("For_Sale.DAT"), AdsBytes(many));
}

TEST_F(EditAdsTest, ControlBytesFromTheFileDoNotReachTheCaller) {
  // Put into the file by something other than this door's editors (a poster name
  // from a drop file of old, a damaged or hostile file). The local screen interprets
  // ANSI, so an ESC let through would clear it.
  dir_.Write(
      "For_Sale.DAT",
      AdsBytes({{"JOHN DOE", 19940301, "a\x1b[2Jb\x07", 0, {"x\x1b]0;t\x07y", "\x7f\x01"}}}));
  Type("\r");
  RunOk([] { ads::EditOwnAds(); });
  EXPECT_EQ(testsupport::DoorHarness::RowText(4), "   1. a[2Jb");
  Type("1\req");
  RunOk([] { ads::EditOwnAds(); });
  EXPECT_EQ(testsupport::DoorHarness::RowText(3), "A.   a[2Jb");
  EXPECT_EQ(testsupport::DoorHarness::RowText(6), "1.   x]0;ty");
  EXPECT_EQ(testsupport::DoorHarness::RowText(7), "2.");
}

}  // namespace
}  // namespace adstest
