/*
 * Scripts the sysop menu and the poster listing with typed keys, then checks the screen rows and
 * the category files left behind. Every test starts in category 1, with two ads in For_Sale.DAT
 * and three in Cars.DAT. The typed answers are used up in order, so a prompt added to or dropped
 * from the menu shifts all the answers after it. The bytes kept in sale_ and cars_ let a data file
 * or its .BAK be compared exactly.
 */
#include "ads/sysop_menu.h"

#include "ads_fixture.h"

namespace adstest {
namespace {

class SysopMenuTest : public AdsTest {
 protected:
  void SetUp() override {
    SetUpDoor("SYSOP");
    MakeDoor({"For Sale", "Cars", "Empty"});
    sale_ = AdsBytes({{"JANE ROE", 19940301, "one", 1}, {"BOB", 19940302, "two"}});
    cars_ = AdsBytes({{"A", 19940301, "c1"}, {"B", 19940301, "c2"}, {"C", 19940301, "c3"}});
    dir_.Write("For_Sale.DAT", sale_);
    dir_.Write("Cars.DAT", cars_);
    ads::Ads().CurrentCategory = 1;
  }
  std::string sale_, cars_;
};

TEST_F(SysopMenuTest, ListShowsPostersOfAnonymousAds) {
  // "x9" names none of the three categories; the 1 after it picks For Sale.
  Type("x9\r1\r");
  RunOk([] { ads::ListPosters(); });
  EXPECT_EQ(testsupport::DoorHarness::RowText(1), "  1. one -> Posted by : JANE ROE (anonymously)");
  EXPECT_EQ(testsupport::DoorHarness::RowText(2), "  2. two -> Posted by : BOB");
  EXPECT_EQ(ads::Ads().CategoryAdCount, 2);
}

TEST_F(SysopMenuTest, DeleteInAnotherCategoryChangesOnlyThatOne) {
  // Delete (3), category 2, ad 2, confirm, leave (4). CurrentCategory starts at 1, so a delete
  // that ignored the chosen category would hit For_Sale.DAT.
  Type(
      "3"
      "2\r"
      "2\r"
      "y"
      "4");
  RunOk([] { ads::SysopMenu(); });
  EXPECT_EQ(Headings(dir_.Read("Cars.DAT")), (std::vector<std::string>{"c1", "c3"}));
  EXPECT_EQ(dir_.Read("Cars.BAK"), cars_);
  EXPECT_EQ(dir_.Read("For_Sale.DAT"), sale_);
  EXPECT_EQ(dir_.Read("For_Sale.BAK"), "");
}

TEST_F(SysopMenuTest, NumbersThatNameNoAdStillRefreshTheBackup) {
  Type(
      "3"
      "1\r"
      "7\r"
      "y"
      "4");
  RunOk([] { ads::SysopMenu(); });
  EXPECT_EQ(dir_.Read("For_Sale.DAT"), sale_);
  EXPECT_EQ(dir_.Read("For_Sale.BAK"), sale_);
}

TEST_F(SysopMenuTest, EmptyCategoryThenQuitAndTheOtherChoices) {
  // 3 on the empty category: no-ads lines, Enter, then Q at the delete prompt; 2: the
  // not-available message; 1 on the empty category asks for Enter twice.
  Type(
      "5"
      "3"
      "3\r"
      "\r"
      "q\r"
      "2"
      "\r"
      "1"
      "3\r"
      "\r"
      "\r"
      "4");
  RunOk([] { ads::SysopMenu(); });
  EXPECT_EQ(testsupport::DoorHarness::RowText(2), "Sysop Functions");
  EXPECT_EQ(dir_.Read("Empty.BAK"), "");
}

TEST_F(SysopMenuTest, DeleteReadsNumbersOfFourAndFiveDigitsWhole) {
  // "1001" deletes ad 1001, not ad 100; numbers no ad number can hold ask again.
  std::vector<AdSpec> many;
  for (int i = 1; i <= 1200; ++i) many.push_back({"P", 19940301, "ad " + std::to_string(i)});
  dir_.Write("For_Sale.DAT", AdsBytes(many));
  // 40000 is past the signed 16-bit limit of 32767, and 99999 past the unsigned 65535 too.
  Type(
      "3"
      "1\r"
      "40000\r"
      "99999\r"
      "1001\r"
      "y"
      "4");
  RunOk([] { ads::SysopMenu(); });
  std::vector<std::string> left = Headings(dir_.Read("For_Sale.DAT"));
  ASSERT_EQ(left.size(), 1199u);
  // Indexes start at 0, so ad 1001 was at left[1000], where ad 1002 now stands. left[99] and
  // left[399] would show a number cut short to 100 or 400.
  EXPECT_EQ(left[999], "ad 1000");
  EXPECT_EQ(left[1000], "ad 1002");
  EXPECT_EQ(left[99], "ad 100");
  EXPECT_EQ(left[399], "ad 400");
  EXPECT_EQ(dir_.Read("For_Sale.BAK"), AdsBytes(many));
}

TEST_F(SysopMenuTest, ControlBytesFromTheFileDoNotReachTheCaller) {
  // The local screen interprets ANSI: an ESC let through would clear it.
  dir_.Write("For_Sale.DAT", AdsBytes({{"EVIL\x1b[2J\x1b]0;x\x07", 19940301, "h\x1b[5m\x7fi"}}));
  Type("1\r");
  RunOk([] { ads::ListPosters(); });
  // ESC, BEL and DEL are dropped one by one; the printable rest of each sequence, such as "[2J",
  // stays as text.
  EXPECT_EQ(testsupport::DoorHarness::RowText(1), "  1. h[5mi -> Posted by : EVIL[2J]0;x");
}

TEST_F(SysopMenuTest, NotAvailableMessage) {
  Type("2");
  EXPECT_EQ(Run([] { ads::SysopMenu(); }), 0);  // waits for Enter until the watchdog
  EXPECT_TRUE(ScreenHas("Sorry this feature is not yet available."));
  EXPECT_TRUE(ScreenHas("Please press <Enter> to continue."));
}

}  // namespace
}  // namespace adstest
