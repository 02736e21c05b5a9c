/*
 * Checks the operations on a category's data file, a plain run of 422-byte ad records numbered
 * from 1, by what they leave on disk. A test writes the file's bytes directly, which also plays
 * the part of another node changing it, then runs an operation and compares the data file and,
 * where they matter, the backup, the log and the lock. RunOk demands that the operation returns;
 * RunExpectingEnd catches the ProgramEnd it throws and runs the exit steps, so locks can be
 * checked after a failure too. Failures are injected through a hook that stays set until the test
 * clears it.
 */
#include "ads/ads_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "ads/ads_log.h"
#include "ads/daily_maintenance.h"
#include "ads_fixture.h"

namespace adstest {
namespace {

// The data file of category 1, "For Sale": the blank in the name becomes an underscore.
constexpr const char* kSale = "For_Sale.DAT";

class AdsFileTest : public AdsTest {
 protected:
  // The base SetUp must come first: it resets the ads state and creates the harness in which
  // MakeDoor loads the rules. CurrentCategory decides which file CurrentDataFile() hands to the
  // delete tests.
  void SetUp() override {
    AdsTest::SetUp();
    MakeDoor({"For Sale", "Cars"});
    ads::Ads().CurrentCategory = 1;
  }
  // The headings tell the ads apart in the checks. The vector counts from 0 and ads from 1, so ad
  // 3 ("three") is Four()[2].
  std::vector<AdSpec> Four() {
    return {{"A", 19940301, "one"},
            {"B", 19940302, "two"},
            {"C", 19940303, "three"},
            {"D", 19940304, "four"}};
  }
};

// The count is the size divided by 422, rounded down: 421 bytes hold no ad, 844 hold two, and 845
// still two with one byte over. The content plays no part, so the file is filled with x.
TEST_F(AdsFileTest, CountIgnoresAPartialRecord) {
  struct Case {
    size_t bytes;
    int16_t ads;
  } cases[] = {{0, 0}, {421, 0}, {422, 1}, {845, 2}, {844, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    dir_.Write("For_Sale.DAT", std::string(c.bytes, 'x'));
    // No case expects -1, so a count that was never assigned fails even where 0 is expected.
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
  const ads::AdRecord ad = MakeAd({"JOHN DOE", 19940307, "new", 0, {"a", "b", "c", "d", "e"}});
  std::optional<int16_t> before;
  RunOk([&] { before = ads::AppendAd(kSale, 1, ad); });
  std::string after = dir_.Read("For_Sale.DAT");
  // 1688 is 4 * 422: the new record starts at 1266, right behind the third, and covers the 100
  // torn bytes. Written at the old end of the file, it would have given 1266 + 100 + 422 = 1788
  // bytes and left every later record misaligned.
  EXPECT_EQ(after.size(), 1688u);
  EXPECT_EQ(after.substr(0, three.size()), three);
  EXPECT_EQ(Headings(after).back(), "new");
  // AppendAd returns the number of ads before the new one, so the new ad's own number is one
  // higher.
  EXPECT_EQ(before, std::optional<int16_t>(3));
  std::string ruler = std::string("  ") + ads::kRuler70 + "\r\n";
  EXPECT_EQ(dir_.Read("zorvik.log"), "\r\nP 19940307 JOHN DOE - For Sale\r\n" + ruler +
                                         "  a\r\n  b\r\n  c\r\n  d\r\n  e\r\n" + ruler);
  EXPECT_FALSE(dir_.Exists("lock.rec"));
}

// Numbers outside the file (0, and 9 of 4) remove nothing and are no error, yet the backup is
// still replaced with the current content.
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
    // A backup that differs from the data file shows that this delete wrote it, not an earlier
    // pass of the loop.
    dir_.Write("For_Sale.BAK", "old backup");
    RunOk([&] { ads::DeleteAd(ads::CurrentDataFile(), c.n); });
    EXPECT_EQ(Headings(dir_.Read("For_Sale.DAT")), c.left);
    EXPECT_EQ(dir_.Read("For_Sale.BAK"), before);
    EXPECT_FALSE(dir_.Exists("lock.rec"));
    EXPECT_FALSE(dir_.Exists("For_Sale.TMP"));
    EXPECT_FALSE(dir_.Exists("For_Sale.OLD"));
  }
  // The other category is untouched.
  EXPECT_EQ(dir_.Read("Cars.DAT"), "");
}

// A second name for the old content left by a rewrite that died (in any spelling)
// gives way to the new one: the backup gets the content the delete replaced.
TEST_F(AdsFileTest, DeleteReplacesAnOldNameADeadRewriteLeft) {
  // Where file names are case-sensitive, the lower-case name is a separate file, so the checks
  // below look for the name left behind and for the usual spelling.
  for (const char* left : {"For_Sale.OLD", "for_sale.old"}) {
    SCOPED_TRACE(left);
    std::string before = AdsBytes(Four());
    dir_.Write("For_Sale.DAT", before);
    dir_.Write("For_Sale.BAK", "old backup");
    dir_.Write(left, "left behind");
    RunOk([&] { ads::DeleteAd(ads::CurrentDataFile(), 1); });
    EXPECT_EQ(Headings(dir_.Read("For_Sale.DAT")),
              (std::vector<std::string>{"two", "three", "four"}));
    EXPECT_EQ(dir_.Read("For_Sale.BAK"), before);
    EXPECT_FALSE(dir_.Exists(left));
    EXPECT_FALSE(dir_.Exists("For_Sale.OLD"));
  }
}

TEST_F(AdsFileTest, DeleteWithTheExpectedAdRemovesThatAdWhereverItIs) {
  // The caller fetched ad 3 ("three"); then other nodes removed ads before it, added
  // ads after it, or removed it. Only "three" may go, and only while it is there.
  struct Case {
    // The number is only where the ad was last seen, which is why it stays 3 in each case. In
    // "moved to 1" the file holds just two ads, yet "three" is found at 1 and "four" stays. In
    // "gone" place 3 holds "four", which must not be removed in its stead.
    const char* what;
    std::vector<int> left_of_four;  // 1-based ads of Four() in the file when deleting
    int16_t n;
    bool removed;
    std::vector<std::string> after;
  } cases[] = {
      {"still at 3", {1, 2, 3, 4}, 3, true, {"one", "two", "four"}},
      {"moved to 2", {2, 3, 4}, 3, true, {"two", "four"}},
      {"moved to 1", {3, 4}, 3, true, {"four"}},
      {"file now shorter than 3", {3}, 3, true, {}},
      {"gone", {1, 2, 4}, 3, false, {"one", "two", "four"}},
  };
  ads::AdRecord three;
  dir_.Write("For_Sale.DAT", AdsBytes(Four()));
  RunOk([&] {
    std::optional<ads::AdRecord> fetched = ads::FetchAd(kSale, 3);
    ASSERT_TRUE(fetched);
    three = *fetched;
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<AdSpec> now;
    for (int i : c.left_of_four) now.push_back(Four()[i - 1]);
    dir_.Write("For_Sale.DAT", AdsBytes(now));
    // Starts as the opposite of the expected result, so the check fails if the call never sets it.
    bool removed = !c.removed;
    RunOk([&] { removed = ads::DeleteAd(ads::CurrentDataFile(), c.n, &three); });
    EXPECT_EQ(removed, c.removed);
    EXPECT_EQ(Headings(dir_.Read("For_Sale.DAT")), c.after);
    // The backup is rewritten even when the ad was not found and nothing was removed.
    EXPECT_EQ(dir_.Read("For_Sale.BAK"), AdsBytes(now));
  }
}

TEST_F(AdsFileTest, StoreFindsTheFetchedAdWhereOtherNodesMovedIt) {
  // Fetched ad 3; another writer removes ads 1 and 2 and appends one: the change
  // goes to ad 1, the former ad 3, and the caller's number follows it.
  dir_.Write("For_Sale.DAT", AdsBytes(Four()));
  std::optional<ads::AdRecord> fetched;
  RunOk([&] { fetched = ads::FetchAd(kSale, 3); });
  ASSERT_TRUE(fetched);
  // Bytes behind the heading that nobody interprets stay as the other writer left them.
  std::string moved = AdsBytes({Four()[2], Four()[3], {"E", 19940305, "five"}});
  // The heading "three" fills only five characters of its field, so this byte lies behind the
  // text. The record must still be recognised as the fetched ad, and the store must not clear the
  // byte.
  moved[ads::kHeadingOffset + 20] = '\x7e';
  dir_.Write("For_Sale.DAT", moved);
  ads::AdRecord changed = *fetched;
  changed.Heading = "THREE";
  std::optional<ads::FoundAd> stored;
  RunOk([&] { stored = ads::StoreAd(kSale, 3, *fetched, changed); });
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->number, 1);
  std::string after = dir_.Read("For_Sale.DAT");
  EXPECT_EQ(Headings(after), (std::vector<std::string>{"THREE", "four", "five"}));
  EXPECT_EQ(after[ads::kHeadingOffset + 20], '\x7e');
  EXPECT_EQ(after.substr(ads::kAdRecordSize), moved.substr(ads::kAdRecordSize));
  // A second change finds it at once where it now is.
  changed = stored->ad;
  changed.TextLines[0] = "line";
  // The second change has to be matched against stored->ad: the ad as first fetched has the
  // heading "three", which is no longer in the file.
  RunOk([&] { stored = ads::StoreAd(kSale, stored->number, stored->ad, changed); });
  EXPECT_TRUE(stored);
  after = dir_.Read("For_Sale.DAT");
  EXPECT_EQ(ads::DecodeAdRecord(reinterpret_cast<const uint8_t*>(after.data())).TextLines[0],
            "line");
  EXPECT_FALSE(dir_.Exists("lock.rec"));
}

TEST_F(AdsFileTest, DeleteWithoutBackupStopsBeforeChangingAnything) {
  std::string before = AdsBytes(Four());
  dir_.Write("For_Sale.DAT", before);
  // A delete needs the backup file to be there already; without it the program ends with an error
  // naming the .BAK file, before the data file is touched.
  std::remove(dir_.File("For_Sale.BAK").c_str());
  platform::ProgramEnd end = RunExpectingEnd([] { ads::DeleteAd(ads::CurrentDataFile(), 1); });
  EXPECT_EQ(end.kind, platform::EndKind::kRunTimeError);
  EXPECT_EQ(end.code, 2);
  EXPECT_EQ(end.file, "For_Sale.BAK");
  EXPECT_EQ(dir_.Read("For_Sale.DAT"), before);
  // The exit steps gave the lock back.
  EXPECT_FALSE(dir_.Exists("lock.rec"));
}

TEST_F(AdsFileTest, FetchAndStore) {
  dir_.Write("For_Sale.DAT", AdsBytes(Four()));
  std::optional<ads::AdRecord> fetched;
  RunOk([&] { fetched = ads::FetchAd(kSale, 3); });
  ASSERT_TRUE(fetched);
  EXPECT_EQ(fetched->Heading, "three");
  // A copy is changed because StoreAd needs both: the ad as fetched, to find the record, and the
  // new version, to write.
  ads::AdRecord changed = *fetched;
  changed.Heading = "THREE";
  std::optional<ads::FoundAd> stored;
  RunOk([&] { stored = ads::StoreAd(kSale, 3, *fetched, changed); });
  EXPECT_TRUE(stored);
  EXPECT_EQ(Headings(dir_.Read("For_Sale.DAT")),
            (std::vector<std::string>{"one", "two", "THREE", "four"}));
}

TEST_F(AdsFileTest, AdsThatVanishedAreReportedNotFatal) {
  dir_.Write("For_Sale.DAT", AdsBytes(Four()));
  // Filled beforehand, so that an empty result can only come from the call. 5 is one past the last
  // ad and 0 lies before the first.
  std::optional<ads::AdRecord> fetched = ads::AdRecord{};
  RunOk([&] { fetched = ads::FetchAd(kSale, 5); });
  EXPECT_FALSE(fetched);
  fetched = ads::AdRecord{};
  RunOk([&] { fetched = ads::FetchAd(kSale, 0); });
  EXPECT_FALSE(fetched);

  // Fetched ad 3, then another node deleted it: ad 3 is now somebody else's, and the
  // fetched ad is nowhere.
  RunOk([&] { fetched = ads::FetchAd(kSale, 3); });
  ASSERT_TRUE(fetched);
  dir_.Write("For_Sale.DAT", AdsBytes({Four()[0], Four()[1], Four()[3]}));
  ads::AdRecord changed = *fetched;
  changed.Heading = "changed";
  std::optional<ads::FoundAd> stored = ads::FoundAd{};
  RunOk([&] { stored = ads::StoreAd(kSale, 3, *fetched, changed); });
  EXPECT_FALSE(stored);
  EXPECT_EQ(Headings(dir_.Read("For_Sale.DAT")), (std::vector<std::string>{"one", "two", "four"}));
  // And after a shrink, nothing is written beyond the end.
  dir_.Write("For_Sale.DAT", AdsBytes({Four()[0]}));
  stored = ads::FoundAd{};
  // The file now holds one ad, so place 3 would start at byte 844; the size must stay 422.
  RunOk([&] { stored = ads::StoreAd(kSale, 3, *fetched, changed); });
  EXPECT_FALSE(stored);
  EXPECT_EQ(dir_.Read("For_Sale.DAT").size(), 422u);
}

TEST_F(AdsFileTest, ARemovedCategoryFileIsARunTimeError) {
  std::remove(dir_.File("For_Sale.DAT").c_str());
  // The other category gets a real ad, to show that an operation failing on a missing file does
  // not fall on its neighbour instead.
  std::string cars = AdsBytes({{"A", 19940301, "car"}});
  dir_.Write("Cars.DAT", cars);
  for (auto op : std::vector<std::function<void()>>{
           [] { ads::CountAds("For_Sale.DAT"); }, [] { (void)ads::FetchAd(kSale, 1); },
           [] { (void)ads::AppendAd(kSale, 1, ads::AdRecord{}); },
           [] { ads::DeleteAd(ads::CurrentDataFile(), 1); }}) {
    platform::ProgramEnd end = RunExpectingEnd(op);
    EXPECT_EQ(end.kind, platform::EndKind::kRunTimeError);
    EXPECT_EQ(end.code, 2);
    EXPECT_EQ(end.file, "For_Sale.DAT");
    EXPECT_FALSE(dir_.Exists("lock.rec"));
  }
  EXPECT_EQ(dir_.Read("Cars.DAT"), cars);
  EXPECT_FALSE(dir_.Exists("For_Sale.DAT"));
}

// How many of this process's descriptors are open on the file.
int DescriptorsOn(const std::string& path) {
  // Linux lists each open descriptor as a link in /proc/self/fd that points to the file's absolute
  // path, so the path given must be absolute and free of links itself. A link that cannot be read
  // yields an empty path and is not counted.
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(e.path(), ec) == std::filesystem::path(path)) ++n;
  }
  return n;
}

// Only reads fail, so the file has already been opened when the error strikes, and it must be
// closed while the ProgramEnd passes through. StoreAd can be given blank ads here because its read
// fails before anything can be compared.
TEST_F(AdsFileTest, AFailedReadEndsTheProgramWithTheCategoryFileClosed) {
  dir_.Write("For_Sale.DAT", AdsBytes(Four()));
  int step = 0;
  for (auto op : std::vector<std::function<void()>>{
           [] { (void)ads::FetchAd(kSale, 3); },
           [] { (void)ads::StoreAd(kSale, 3, ads::AdRecord{}, ads::AdRecord{}); },
           [] { ads::ReadAllRecords("For_Sale.DAT"); },
           [] { ads::DeleteAd(ads::CurrentDataFile(), 2); }}) {
    SCOPED_TRACE(++step);
    // The hook's result is the error code the operation ends with; 0 lets it go ahead.
    platform::FileHooksForTest().fail = [](platform::FileOp o, const std::string&) {
      return o == platform::FileOp::kRead ? 30 : 0;
    };
    platform::ProgramEnd end = RunExpectingEnd(op);
    // Left in place, the hook would go on failing reads after this operation.
    platform::FileHooksForTest().fail = nullptr;
    EXPECT_EQ(end.kind, platform::EndKind::kRunTimeError);
    EXPECT_EQ(end.code, 30);
    EXPECT_EQ(end.file, "For_Sale.DAT");
    EXPECT_EQ(DescriptorsOn(dir_.File("For_Sale.DAT")), 0);
  }
  EXPECT_EQ(dir_.Read("For_Sale.DAT"), AdsBytes(Four()));
}

// Tries the write, the commit and the rename in turn. The hook ignores the file name, so the
// operation fails on whichever file first needs it, and the data file must keep its old bytes in
// each case.
TEST_F(AdsFileTest, AFailedWriteDuringARewriteLeavesTheOldContent) {
  std::string before = AdsBytes(Four());
  for (platform::FileOp op :
       {platform::FileOp::kWrite, platform::FileOp::kCommit, platform::FileOp::kRename}) {
    SCOPED_TRACE(static_cast<int>(op));
    dir_.Write("For_Sale.DAT", before);
    platform::FileHooksForTest().fail = [op](platform::FileOp o, const std::string&) {
      return o == op ? 101 : 0;
    };
    platform::ProgramEnd end = RunExpectingEnd([] { ads::DeleteAd(ads::CurrentDataFile(), 2); });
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
  // Ad numbers are int16_t, so 32767 is the last one. truncate lengthens the existing file to
  // 13,827,674 bytes without writing records.
  ASSERT_EQ(truncate(file.c_str(), int64_t{32767} * ads::kAdRecordSize), 0);
  // Starts with a value, so the empty result that means "refused" must come from AppendAd. A
  // refused ad must not reach the log either.
  std::optional<int16_t> saved = 0;
  RunOk([&] { saved = ads::AppendAd(kSale, 1, MakeAd({"JOHN DOE", 19940307, "one too many"})); });
  EXPECT_FALSE(saved);
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, int64_t{32767} * ads::kAdRecordSize);
  EXPECT_EQ(dir_.Read("zorvik.log"), "");
}

// A category that another program filled past the last ad number: a delete and the
// daily rewrite keep every record they do not remove, and the door adds none.
TEST_F(AdsFileTest, RecordsPastTheLastAdNumberOutliveADeleteAndTheDailyRewrite) {
  // Three records more than an int16_t can number, so a rewrite that counted or looped in that
  // type would lose the end of the file.
  constexpr int kRecords = 32770;
  // Each record named by its place; 5 and 32769 are past the two months kept.
  auto record = [](int i) {
    return AdBytes({"P", i == 5 || i == 32769 ? 19931201 : 19940301, std::to_string(i)});
  };
  // Builds the expected file: all records in order except those whose original numbers are listed.
  // The numbers do not shift after a removal, so the same names serve for both rewrites below.
  auto records_but = [&](std::initializer_list<int> gone) {
    std::string out;
    out.reserve(size_t{kRecords} * ads::kAdRecordSize);
    for (int i = 1; i <= kRecords; ++i) {
      if (std::find(gone.begin(), gone.end(), i) == gone.end()) out += record(i);
    }
    return out;
  };
  const std::string all = records_but({});
  dir_.Write("For_Sale.DAT", all);

  RunOk([] { ads::DeleteAd(ads::CurrentDataFile(), 2); });
  const std::string deleted = records_but({2});
  // Compared with == inside EXPECT_TRUE, since EXPECT_EQ would print both strings of nearly 14 MB
  // on a failure.
  EXPECT_TRUE(dir_.Read("For_Sale.DAT") == deleted) << "records past 32767 lost by the delete";
  EXPECT_TRUE(dir_.Read("For_Sale.BAK") == all);

  RunOk([] { ads::ExpireAds(); });
  const std::string expired = records_but({2, 5, 32769});
  std::string after = dir_.Read("For_Sale.DAT");
  EXPECT_EQ(after.size(), expired.size());
  EXPECT_TRUE(after == expired) << "records past 32767 lost by the daily rewrite";
  EXPECT_EQ(Headings(after).back(), "32770");
  // The daily rewrite makes its own backup: the file as the delete left it, no longer the first
  // content.
  EXPECT_TRUE(dir_.Read("For_Sale.BAK") == deleted);

  // With three of 32770 records gone, exactly 32767 remain, so the category is still full and the
  // append must be refused.
  std::optional<int16_t> saved = 0;
  RunOk([&] { saved = ads::AppendAd(kSale, 1, MakeAd({"JOHN DOE", 19940307, "one too many"})); });
  EXPECT_FALSE(saved);
  EXPECT_TRUE(dir_.Read("For_Sale.DAT") == expired);
}

}  // namespace
}  // namespace adstest
