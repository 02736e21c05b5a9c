#include "ads/new_ad_scan.h"

#include <unistd.h>

#include "ads/reader_file.h"
#include "ads_fixture.h"

namespace adstest {
namespace {

class NewAdScanTest : public AdsTest {
 protected:
  void SetUp() override {
    AdsTest::SetUp();
    MakeDoor({"For Sale", "Cars", "Empty"});
    dir_.Write("For_Sale.DAT", AdsBytes({{"A", 19940306, "sixth"},
                                         {"B", 19940307, "seventh"},
                                         {"C", 19940308, "eighth"}}));
    dir_.Write("Cars.DAT", AdsBytes({{"D", 19940309, "ninth"}}));
    SetDate(1994, 3, 9);
  }
  // Keys for `n` new ads (Enter, then N) and the closing Enter: the scan must end.
  void ScanExpecting(int n) {
    std::string keys;
    for (int i = 0; i < n; ++i) keys += "\rn";
    Type(keys + "\r");
    EXPECT_EQ(Run([] { ads::ScanNewAds(); }), -1) << Screen();
    EXPECT_TRUE(ScreenHas(" All of the categories have been checked."));
  }
};

TEST_F(NewAdScanTest, ShowsAdsSinceTheLastScanDayIncluded) {
  dir_.Write("reader.dat", ReaderBytes("JANE", 19940301) + ReaderBytes("JOHN DOE", 19940307));
  // Two ads answered; the third one's screen is where the keys run out.
  Type("\rn\rn\r");
  EXPECT_EQ(Run([] { ads::ScanNewAds(); }), 0);
  EXPECT_TRUE(ScreenHas("          Posted on: 1994-Mar-9"));
  EXPECT_TRUE(ScreenHas("      ninth "));
  EXPECT_FALSE(ScreenHas("eighth"));
  EXPECT_TRUE(ScreenHas("          [R]eply, or [N]ext:"));
  // The scan counted as done before any ad was shown.
  EXPECT_EQ(dir_.Read("reader.dat"),
            ReaderBytes("JANE", 19940301) + ReaderBytes("JOHN DOE", 19940309));

  // Again the same day: that day's ad once more.
  harness_.reset();  // the old session's end must not stop the new one's clock
  harness_ = std::make_unique<testsupport::DoorHarness>();
  SetDate(1994, 3, 9);
  ScanExpecting(1);
  EXPECT_EQ(ads::Ads().CurrentCategory, 3);
}

TEST_F(NewAdScanTest, ACallerWithoutARecordSeesEverything) {
  dir_.Write("reader.dat", "");
  ScanExpecting(4);
  EXPECT_EQ(dir_.Read("reader.dat"), ReaderBytes("JOHN DOE", 19940309));
}

TEST_F(NewAdScanTest, NothingNewShowsOnlyTheCategories) {
  dir_.Write("reader.dat", ReaderBytes("JOHN DOE", 19940310));
  ScanExpecting(0);
  for (const char* c : {" Now checking For Sale", " Now checking Cars", " Now checking Empty"}) {
    EXPECT_TRUE(ScreenHas(c)) << c;
  }
  EXPECT_FALSE(ScreenHas("Found a new ad"));
}

TEST_F(NewAdScanTest, ACategoryThatShrinksWhileOpenEndsWhereItNowEnds) {
  dir_.Write("reader.dat", "");
  // Another node cuts For Sale to its first ad while the caller reads that one.
  int reads = 0;
  std::string file = dir_.File("For_Sale.DAT");
  platform::FileHooksForTest().fail = [&](platform::FileOp op, const std::string& path) {
    if (op == platform::FileOp::kRead && path == "For_Sale.DAT" && ++reads == 2) {
      EXPECT_EQ(truncate(file.c_str(), ads::kAdRecordSize), 0);
    }
    return 0;
  };
  ScanExpecting(2);
  EXPECT_EQ(reads, 2);                               // no read past the new end
  EXPECT_EQ(ads::Ads().CurrentAd.Heading, "ninth");  // and Cars came next
}

}  // namespace
}  // namespace adstest
