/*
 * Drives the ad browser, the ad screen and the area menu with typed keys, then checks the text and
 * attributes of the local screen. Keys are queued before a screen runs, and the screen is read
 * after it returns or the call ends. What the screens show depends on the session's current
 * category, ad number and ad, which the tests set directly where they skip the browser. Two tests
 * use the file hook to cut the data file at a chosen open or read, standing in for a change made
 * in the middle of browsing.
 */
#include "ads/read_ads.h"

#include <unistd.h>

#include "ads/ads_file.h"
#include "ads/ads_log.h"
#include "ads/area_menu.h"
#include "ads/date_number.h"
#include "ads_fixture.h"

namespace adstest {
namespace {

// Category 1, For Sale, holds four ads and is current; the second ad is anonymous and the fourth
// has the latest date. Category 3 stays without ads for the menu test.
class ReadAdsTest : public AdsTest {
 protected:
  void SetUp() override {
    AdsTest::SetUp();
    MakeDoor({"For Sale", "Cars", "Empty"});
    dir_.Write("For_Sale.DAT", AdsBytes({{"A", 19940301, "one"},
                                         {"JANE ROE", 19940302, "two", 1},
                                         {"C", 19940303, "three"},
                                         {"D", 19940307, "four"}}));
    ads::Ads().CurrentCategory = 1;
  }
};

TEST(FormatDateNumberTest, DisplayForm) {
  struct Case {
    int32_t d;
    const char* text;
  } cases[] = {{19940307, "1994-Mar-7"},
               {19941225, "1994-Dec-25"},
               {20000101, "2000-Jan-1"},
               {19941307, "1994-\?\?\?-7"}};
  for (const Case& c : cases) EXPECT_EQ(ads::FormatDateNumber(c.d), c.text) << c.d;
}

// With four ads, 0, -2 and 5 are just out of range. The answer holds three characters, so both
// 1000 and 100x are taken as 100: the fourth character never arrives.
TEST_F(ReadAdsTest, StartNumbersOutOfRangeShowTheirMessage) {
  struct Case {
    const char* answer;
    const char* message;
  } cases[] = {{"0\r", "    Ad #0 does not exist. Please try again."},
               {"-2\r", "    Ad #-2 does not exist. Please try again."},
               {"5\r", "    Ad #5 does not exist. Please try again."},
               {"1000\r", "    Ad #100 does not exist. Please try again."},
               {"100x\r", "    Ad #100 does not exist. Please try again."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    // No Enter follows: the inactivity watchdog ends the call with the message shown.
    testsupport::DoorHarness::DropTypedKeys();
    Type(c.answer);
    // A result of 0 is the exit code of the ended call; a body that returned by itself would give
    // -1.
    EXPECT_EQ(Run([] { ads::BrowseAds(); }), 0);
    EXPECT_TRUE(ScreenHas(c.message)) << Screen();
    EXPECT_TRUE(ScreenHas("    Please press <Enter> to continue"));
    EXPECT_TRUE(ScreenHas("File..................  For Sale"));
    harness_.reset();  // the old session's end must not stop the new one's clock
    // Needs the reset first: a plain assignment would build the new harness before destroying the
    // old one.
    harness_ = std::make_unique<testsupport::DoorHarness>();
  }
}

TEST_F(ReadAdsTest, SummaryAndPaging) {
  // Letters and a blank after the digits ask again; then 3, P to 2, P to 1, P ends.
  Type("x\r3 \r3\rpp");
  // The third P, pressed on ad 1, steps to number 0, which ends the browsing and is the value
  // checked below.
  Type("p");
  RunOk([] { ads::BrowseAds(); });
  EXPECT_EQ(ads::Ads().CurrentAdNumber, 0);
  Type("\r");
  // The summary was drawn with the last ad's date.
  ads::Ads().CurrentAdNumber = 2;
  // ShowAd draws from the session, so the number and the record both have to be set before it
  // runs.
  std::optional<ads::AdRecord> fetched = ads::FetchAd(ads::CurrentDataFile(), 2);
  ASSERT_TRUE(fetched);
  ads::MakeCurrent(*fetched);
  RunOk([] { ads::ShowAd(); });
  EXPECT_EQ(testsupport::DoorHarness::RowText(1), "          Ad Number: 2");
  EXPECT_EQ(testsupport::DoorHarness::RowText(2), "          Posted by: Anonymous");
  EXPECT_EQ(testsupport::DoorHarness::RowText(3), "          Posted on: 1994-Mar-2");
  EXPECT_EQ(testsupport::DoorHarness::RowText(5), "      two");
  // Attr takes the column first, then the row, counted from 1. Column 6 is where the ruler in the
  // next row begins, after five blanks.
  EXPECT_EQ(testsupport::DoorHarness::Attr(6, 5), 0x1F);
  EXPECT_EQ(testsupport::DoorHarness::RowText(6), std::string("     ") + ads::kRuler70);
  EXPECT_EQ(testsupport::DoorHarness::Attr(6, 6), 0x09);
  // The poster's real name must appear nowhere on the screen, not just be missing from its own
  // row.
  EXPECT_FALSE(ScreenHas("JANE ROE"));
}

TEST_F(ReadAdsTest, SummaryShowsCountAndLatestDate) {
  Type("q\r");
  RunOk([] { ads::BrowseAds(); });
  EXPECT_EQ(testsupport::DoorHarness::RowText(3), "File..................  For Sale");
  EXPECT_EQ(testsupport::DoorHarness::RowText(4), "Number of Ads.........  4");
  EXPECT_EQ(testsupport::DoorHarness::RowText(5), "Date of Latest Ad.....  1994-Mar-7");
  EXPECT_EQ(testsupport::DoorHarness::Attr(1, 3), 0x0A);
  // Column 25 is the first character of the value: the label and its dots fill 22 columns and two
  // blanks follow.
  EXPECT_EQ(testsupport::DoorHarness::Attr(25, 3), 0x0B);
}

TEST_F(ReadAdsTest, AnAdDeletedByAnotherNodeEndsTheSessionNotTheCall) {
  // After the summary (first open), another node cuts the category to three ads.
  int opens = 0;
  std::string file = dir_.File("For_Sale.DAT");
  // The hook runs before the file operation, so the second open already finds the shorter file.
  // Returning 0 lets the operation go ahead.
  platform::FileHooksForTest().fail = [&](platform::FileOp op, const std::string& path) {
    if (op == platform::FileOp::kOpen && path == "For_Sale.DAT" && ++opens == 2) {
      EXPECT_EQ(truncate(file.c_str(), 3 * ads::kAdRecordSize), 0);
    }
    return 0;
  };
  // Ad 4 is valid when the summary is drawn and gone when it is fetched; the browser must then
  // return normally and release the lock.
  Type("4\r");
  RunOk([] { ads::BrowseAds(); });
  EXPECT_FALSE(dir_.Exists("lock.rec"));
  EXPECT_EQ(opens, 2);
}

TEST_F(ReadAdsTest, ALastAdCutShortUnderTheSummaryReadIsARunTimeError) {
  // Counted four ads under the lock, then something outside the lock cut the file
  // before the last one was read.
  std::string file = dir_.File("For_Sale.DAT");
  platform::FileHooksForTest().fail = [&](platform::FileOp op, const std::string& path) {
    if (op == platform::FileOp::kRead && path == "For_Sale.DAT") {
      // Leaves three whole ads and 100 bytes of the fourth, so the read of the last ad comes up
      // short.
      EXPECT_EQ(truncate(file.c_str(), 3 * ads::kAdRecordSize + 100), 0);
    }
    return 0;
  };
  platform::ProgramEnd end = RunExpectingEnd([] { ads::BrowseAds(); });
  EXPECT_EQ(end.kind, platform::EndKind::kRunTimeError);
  EXPECT_EQ(end.code, 100);
  EXPECT_EQ(end.file, "For_Sale.DAT");
  // The error comes before the date line is drawn, so no date from a partial record is shown.
  EXPECT_FALSE(ScreenHas("Date of Latest Ad"));
}

TEST_F(ReadAdsTest, AreaMenuIgnoresOtherKeysAndNamesAnEmptyCategory) {
  ads::Ads().MenuMode = ads::AdsMode::kRead;
  // 4 is above the three categories, and 0, x and Enter are no options either; 3 then opens the
  // empty category.
  Type("40x\r3");
  Type("\r");  // the notice's Enter
  Type("Q");
  RunOk([] { ads::AreaMenu(); });
  EXPECT_EQ(testsupport::DoorHarness::RowText(3),
            "     In which area would you like to view the ads?");
  EXPECT_EQ(testsupport::DoorHarness::RowText(5), "          [1] For Sale");
  EXPECT_EQ(testsupport::DoorHarness::RowText(9), "          [N] New ads");
  EXPECT_EQ(testsupport::DoorHarness::RowText(10), "          [Q] Quit");
  EXPECT_EQ(testsupport::DoorHarness::RowText(12), "     Enter an Option: Q");
  // Quitting leaves the last chosen category in place, and the notice below takes the name Empty
  // from it.
  EXPECT_EQ(ads::Ads().CurrentCategory, 3);

  // The notice itself.
  testsupport::DoorHarness::DropTypedKeys();
  Type("x\r");
  RunOk([] { ads::NoAdsNotice(); });
  EXPECT_TRUE(ScreenHas("Sorry, there are no ads in the Empty section"));
  EXPECT_TRUE(ScreenHas("Please press <Enter> to continue"));
}

TEST_F(ReadAdsTest, PostAndEditMenusHideNewAds) {
  // The mode selects both the question and whether the New ads option is offered.
  ads::Ads().MenuMode = ads::AdsMode::kEdit;
  Type("q");
  RunOk([] { ads::AreaMenu(); });
  EXPECT_EQ(testsupport::DoorHarness::RowText(3),
            "     In which area did you post the ad you would like to edit?");
  EXPECT_FALSE(ScreenHas("[N] New ads"));
}

}  // namespace
}  // namespace adstest

namespace adstest {
namespace {

// Only the control bytes are dropped, and the printable rest of a sequence stays: ESC [2J shows as
// [2J. A line made of nothing but control bytes becomes a blank row and still takes its place, so
// "ok" stays on row 9.
TEST_F(ReadAdsTest, ControlBytesFromTheFileDoNotReachTheCaller) {
  // The local screen interprets ANSI, so an ESC let through would clear it or
  // move the cursor.
  dir_.Write("For_Sale.DAT", AdsBytes({{"EVIL\x1b[2J\x1b]0;x\x07",
                                        19940301,
                                        "h\x1b[5m\x7fi",
                                        0,
                                        {"a\x1b[Hb", "\x08\x08\x0d\x0a", "ok"}}}));
  ads::Ads().CurrentAdNumber = 1;
  RunOk([] {
    std::optional<ads::AdRecord> fetched = ads::FetchAd(ads::CurrentDataFile(), 1);
    ASSERT_TRUE(fetched);
    ads::MakeCurrent(*fetched);
    ads::ShowAd();
  });
  EXPECT_EQ(testsupport::DoorHarness::RowText(2), "          Posted by: EVIL[2J]0;x");
  EXPECT_EQ(testsupport::DoorHarness::RowText(5), "      h[5mi");
  EXPECT_EQ(testsupport::DoorHarness::RowText(7), "     a[Hb");
  EXPECT_EQ(testsupport::DoorHarness::RowText(8), "");
  EXPECT_EQ(testsupport::DoorHarness::RowText(9), "     ok");
}

}  // namespace
}  // namespace adstest
