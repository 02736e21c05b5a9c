#include "ads/ads_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include "ads/ads_log.h"
#include "ads_fixture.h"

namespace adstest {
namespace {

class AdsFileTest : public AdsTest {
 protected:
  void SetUp() override {
    AdsTest::SetUp();
    MakeDoor({"For Sale", "Cars"});
    ads::Ads().CurrentCategory = 1;
  }
  std::vector<AdSpec> Four() {
    return {{"A", 19940301, "one"},
            {"B", 19940302, "two"},
            {"C", 19940303, "three"},
            {"D", 19940304, "four"}};
  }
};

TEST_F(AdsFileTest, CountIgnoresAPartialRecord) {
  struct Case {
    size_t bytes;
    int16_t ads;
  } cases[] = {{0, 0}, {421, 0}, {422, 1}, {845, 2}, {844, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    dir_.Write("For_Sale.DAT", std::string(c.bytes, 'x'));
    int16_t n = -1;
    RunOk([&] { n = ads::CountAds("For_Sale.DAT"); });
    EXPECT_EQ(n, c.ads);
  }
}

TEST_F(AdsFileTest, AppendWritesAfterTheWholeRecordsAndLogs) {
  std::string three =
      AdsBytes({{"A", 19940301, "one"}, {"B", 19940302, "two"}, {"C", 19940303, "three"}});
  // A torn record after the three (a crash while appending) is overwritten.
  dir_.Write("For_Sale.DAT", three + std::string(100, '\x55'));
  ads::Ads().CurrentAd = MakeAd({"JOHN DOE", 19940307, "new", 0, {"a", "b", "c", "d", "e"}});
  RunOk([] { ads::AppendAd(); });
  std::string after = dir_.Read("For_Sale.DAT");
  EXPECT_EQ(after.size(), 1688u);
  EXPECT_EQ(after.substr(0, three.size()), three);
  EXPECT_EQ(Headings(after).back(), "new");
  EXPECT_EQ(ads::Ads().CategoryAdCount, 3);
  std::string ruler = std::string("  ") + ads::kRuler70 + "\r\n";
  EXPECT_EQ(dir_.Read("zorvik.log"), "\r\nP 19940307 JOHN DOE - For Sale\r\n" + ruler +
                                         "  a\r\n  b\r\n  c\r\n  d\r\n  e\r\n" + ruler);
  EXPECT_FALSE(dir_.Exists("lock.rec"));
}

TEST_F(AdsFileTest, DeleteKeepsTheOthersAndBacksUp) {
  struct Case {
    int16_t n;
    std::vector<std::string> left;
  } cases[] = {
      {2, {"one", "three", "four"}},        {1, {"two", "three", "four"}},
      {4, {"one", "two", "three"}},         {9, {"one", "two", "three", "four"}},
      {0, {"one", "two", "three", "four"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    std::string before = AdsBytes(Four());
    dir_.Write("For_Sale.DAT", before);
    dir_.Write("For_Sale.BAK", "old backup");
    RunOk([&] { ads::DeleteAd(c.n); });
    EXPECT_EQ(Headings(dir_.Read("For_Sale.DAT")), c.left);
    EXPECT_EQ(dir_.Read("For_Sale.BAK"), before);
    EXPECT_FALSE(dir_.Exists("lock.rec"));
    EXPECT_FALSE(dir_.Exists("For_Sale.TMP"));
    EXPECT_FALSE(dir_.Exists("For_Sale.OLD"));
  }
  // The other category is untouched.
  EXPECT_EQ(dir_.Read("Cars.DAT"), "");
}

TEST_F(AdsFileTest, DeleteWithTheExpectedAdRemovesNothingWhenItMoved) {
  dir_.Write("For_Sale.DAT", AdsBytes(Four()));
  ads::AdRecord expected = MakeAd({"B", 19940302, "two"});
  ads::AdRecord on_disk;
  RunOk([&] {
    ads::FetchAd(2);
    on_disk = ads::Ads().FetchedAd;
  });
  RunOk([&] { ads::DeleteAd(3, &on_disk); });  // ad 3 is not the one fetched
  EXPECT_EQ(Headings(dir_.Read("For_Sale.DAT")).size(), 4u);
  RunOk([&] { ads::DeleteAd(2, &on_disk); });
  EXPECT_EQ(Headings(dir_.Read("For_Sale.DAT")),
            (std::vector<std::string>{"one", "three", "four"}));
}

TEST_F(AdsFileTest, DeleteWithoutBackupStopsBeforeChangingAnything) {
  std::string before = AdsBytes(Four());
  dir_.Write("For_Sale.DAT", before);
  std::remove(dir_.File("For_Sale.BAK").c_str());
  platform::ProgramEnd end = RunExpectingEnd([] { ads::DeleteAd(1); });
  EXPECT_EQ(end.kind, platform::EndKind::kRunTimeError);
  EXPECT_EQ(end.code, 2);
  EXPECT_EQ(end.file, "For_Sale.BAK");
  EXPECT_EQ(dir_.Read("For_Sale.DAT"), before);
  // The exit steps gave the lock back.
  EXPECT_FALSE(dir_.Exists("lock.rec"));
}

TEST_F(AdsFileTest, FetchAndStore) {
  dir_.Write("For_Sale.DAT", AdsBytes(Four()));
  bool ok = false;
  RunOk([&] { ok = ads::FetchAd(3); });
  ASSERT_TRUE(ok);
  EXPECT_EQ(ads::Ads().CurrentAd.Heading, "three");
  ads::Ads().CurrentAd.Heading = "THREE";
  RunOk([&] { ok = ads::StoreAd(3); });
  EXPECT_TRUE(ok);
  EXPECT_EQ(Headings(dir_.Read("For_Sale.DAT")),
            (std::vector<std::string>{"one", "two", "THREE", "four"}));
}

TEST_F(AdsFileTest, AdsThatVanishedAreReportedNotFatal) {
  dir_.Write("For_Sale.DAT", AdsBytes(Four()));
  bool ok = true;
  RunOk([&] { ok = ads::FetchAd(5); });
  EXPECT_FALSE(ok);
  RunOk([&] { ok = ads::FetchAd(0); });
  EXPECT_FALSE(ok);

  // Fetched ad 3, then another node deleted ad 1: ad 3 is now somebody else's.
  RunOk([&] { ok = ads::FetchAd(3); });
  ASSERT_TRUE(ok);
  dir_.Write("For_Sale.DAT", AdsBytes({Four()[1], Four()[2], Four()[3]}));
  ads::Ads().CurrentAd.Heading = "changed";
  RunOk([&] { ok = ads::StoreAd(3); });
  EXPECT_FALSE(ok);
  EXPECT_EQ(Headings(dir_.Read("For_Sale.DAT")),
            (std::vector<std::string>{"two", "three", "four"}));
  // And after a shrink, nothing is written beyond the end.
  dir_.Write("For_Sale.DAT", AdsBytes({Four()[0]}));
  RunOk([&] { ok = ads::StoreAd(3); });
  EXPECT_FALSE(ok);
  EXPECT_EQ(dir_.Read("For_Sale.DAT").size(), 422u);
}

TEST_F(AdsFileTest, ARemovedCategoryFileIsARunTimeError) {
  std::remove(dir_.File("For_Sale.DAT").c_str());
  std::string cars = AdsBytes({{"A", 19940301, "car"}});
  dir_.Write("Cars.DAT", cars);
  for (auto op : std::vector<std::function<void()>>{
           [] { ads::CountAds("For_Sale.DAT"); }, [] { ads::FetchAd(1); }, [] { ads::AppendAd(); },
           [] { ads::DeleteAd(1); }}) {
    platform::ProgramEnd end = RunExpectingEnd(op);
    EXPECT_EQ(end.kind, platform::EndKind::kRunTimeError);
    EXPECT_EQ(end.code, 2);
    EXPECT_EQ(end.file, "For_Sale.DAT");
    EXPECT_FALSE(dir_.Exists("lock.rec"));
  }
  EXPECT_EQ(dir_.Read("Cars.DAT"), cars);
  EXPECT_FALSE(dir_.Exists("For_Sale.DAT"));
}

TEST_F(AdsFileTest, AFailedWriteDuringARewriteLeavesTheOldContent) {
  std::string before = AdsBytes(Four());
  for (platform::FileOp op :
       {platform::FileOp::kWrite, platform::FileOp::kCommit, platform::FileOp::kRename}) {
    SCOPED_TRACE(static_cast<int>(op));
    dir_.Write("For_Sale.DAT", before);
    platform::FileHooksForTest().fail = [op](platform::FileOp o, const std::string&) {
      return o == op ? 101 : 0;
    };
    platform::ProgramEnd end = RunExpectingEnd([] { ads::DeleteAd(2); });
    platform::FileHooksForTest().fail = nullptr;
    EXPECT_EQ(end.code, 101);
    EXPECT_EQ(dir_.Read("For_Sale.DAT"), before);
  }
}

}  // namespace
}  // namespace adstest

namespace adstest {
namespace {

TEST_F(AdsFileTest, AFullCategoryTakesNoFurtherAd) {
  // 32767 records (a sparse file: only the size matters for the count).
  std::string file = dir_.File("For_Sale.DAT");
  ASSERT_EQ(truncate(file.c_str(), int64_t{32767} * ads::kAdRecordSize), 0);
  ads::Ads().CurrentAd = MakeAd({"JOHN DOE", 19940307, "one too many"});
  RunOk([] { ads::AppendAd(); });
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, int64_t{32767} * ads::kAdRecordSize);
  EXPECT_EQ(dir_.Read("zorvik.log"), "");
}

}  // namespace
}  // namespace adstest
