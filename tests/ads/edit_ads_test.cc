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

TEST_F(EditAdsTest, AnAdMovedMeanwhileIsNotOverwritten) {
  // After the fetch another node deletes ad 1, so position 2 holds another ad.
  std::string file = dir_.File("For_Sale.DAT");
  bool moved = false;
  platform::FileHooksForTest().fail = [&](platform::FileOp op, const std::string& path) {
    if (op == platform::FileOp::kOpen && path == "For_Sale.DAT" && !moved &&
        ScreenHas("Entry to edit or Q to quit:")) {
      moved = true;
      std::string rest = AdsBytes({ads_[1], ads_[2]});
      FILE* f = fopen(file.c_str(), "wb");
      fwrite(rest.data(), 1, rest.size(), f);
      fclose(f);
    }
    return 0;
  };
  Type("2\reaChanged\r");
  RunOk([] { ads::EditOwnAds(); });
  EXPECT_TRUE(moved);
  EXPECT_EQ(Headings(dir_.Read("For_Sale.DAT")),
            (std::vector<std::string>{"mine", "mine anonymous"}));
}

}  // namespace
}  // namespace adstest
