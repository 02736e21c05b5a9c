/*
 * Drives the daily maintenance through the door's start-up, the on-demand call and the expiry
 * alone, then compares the category files, backups, date.dat and echo entries with known bytes.
 * The fixture sets the day to 1 March 1994 with one month kept, so ads of December and January go
 * and those of February and March stay. At start-up date.dat decides: an earlier day runs the
 * maintenance, the same or a later day skips it, and a missing file is created without expiring
 * anything. Some tests use file hooks to record operations or make one fail.
 */
#include "ads/daily_maintenance.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "ads/ads_lock.h"
#include "ads/echo_settings.h"
#include "ads/start_up_ads.h"
#include "ads_fixture.h"
#include "echo_entries.h"
#include "platform/dos_error.h"

namespace adstest {
namespace {

// An ad expires when the calendar months between the two dates exceed the months kept; the day of
// the month does not count. From 31 January to 31 March is 2 months, which is kept with a limit of
// 2, while 1 April makes it 3 and expires it. Years count as twelve: December 1993 to December
// 1994 is 12, to January 1995 is 13.
TEST(IsExpiredTest, CalendarMonthsWithoutDays) {
  struct Case {
    int32_t posted, today;
    int months;
    bool expired;
  } cases[] = {
      {19940131, 19940331, 2, false},  {19940131, 19940401, 2, true},
      {19940101, 19940401, 2, true},   {19940101, 19940331, 2, false},
      {19931215, 19941231, 12, false}, {19931215, 19950101, 12, true},
      {19940115, 19940301, 1, true},   {19940228, 19940301, 1, false},
      {19940201, 19940301, 1, false},  {19950101, 19940301, 1, false},  // a future date stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.posted) + " on " + std::to_string(c.today));
    EXPECT_EQ(ads::IsExpiredOn(c.posted, c.today, c.months), c.expired);
  }
}

class MaintenanceTest : public AdsTest {
 protected:
  // Also called by a test in the middle of its loop to get the unexpired files back, so it has to
  // work more than once on the same object.
  void SetUp() override {
    AdsTest::SetUp();
    WriteRules({"For Sale", "Empty", "Cars"}, "Y", "1");
    dir_.Write("zorvik.log", "");
    dir_.Write("reader.dat", "");
    // The ads that expire stand first and last, so the survivors show that each ad is judged by
    // its own date and not by its place in the file.
    sale_ = AdsBytes({{"A", 19940115, "january"},
                      {"B", 19940228, "february"},
                      {"C", 19940301, "march"},
                      {"D", 19931231, "december"}});
    cars_ = AdsBytes({{"E", 19940110, "old car"}});
    dir_.Write("For_Sale.DAT", sale_);
    dir_.Write("Cars.DAT", cars_);
    SetDate(1994, 3, 1);
  }
  std::string sale_, cars_;
};

TEST_F(MaintenanceTest, YesterdayRunsItOnce) {
  dir_.Write("date.dat", Int32Bytes(19940228));
  // Answers the prompt to press Enter that ends the maintenance.
  Type("\r");
  RunOk([] { ads::StartUpAds(); });
  EXPECT_TRUE(ScreenHas("Please wait while the daily maintenance is being performed. . ."));
  EXPECT_TRUE(ScreenHas("Please press <Enter> to continue."));
  EXPECT_EQ(Headings(dir_.Read("For_Sale.DAT")), (std::vector<std::string>{"february", "march"}));
  EXPECT_EQ(dir_.Read("For_Sale.BAK"), sale_);
  EXPECT_EQ(dir_.Read("Cars.DAT"), "");  // every ad expired
  EXPECT_EQ(dir_.Read("Cars.BAK"), cars_);
  EXPECT_EQ(dir_.Read("Empty.DAT"), "");
  EXPECT_EQ(dir_.Read("date.dat"), Int32Bytes(19940301));
  EXPECT_FALSE(dir_.Exists("lock.rec"));

  // A second start the same day does nothing.
  std::string after = dir_.Read("For_Sale.DAT");
  // A second run would leave For_Sale.DAT as it is, since its old ads have already gone; only the
  // backup would give it away, by losing this text.
  dir_.Write("For_Sale.BAK", "untouched");
  // Otherwise the message of the first start would still be on the screen.
  testsupport::DoorHarness::ClearScreen();
  RunOk([] { ads::StartUpAds(); });
  EXPECT_FALSE(ScreenHas("daily maintenance"));
  EXPECT_EQ(dir_.Read("For_Sale.BAK"), "untouched");
  EXPECT_EQ(dir_.Read("For_Sale.DAT"), after);
}

TEST_F(MaintenanceTest, AllNewFilesAreWrittenThenAllCommittedThenMovedUnderOneLock) {
  struct Op {
    platform::FileOp op;
    std::string path;
    bool locked;
  };
  std::vector<Op> ops;
  // Done before the hook is set, so that reading the rules is not among the recorded operations,
  // each of which must happen under the lock.
  RunOk([] { ads::LoadRules(); });
  platform::FileHooksForTest().fail = [&](platform::FileOp op, const std::string& path) {
    // The lock is looked at during the operation itself; returning 0 lets the operation go ahead.
    ops.push_back({op, path, ads::AdsLockHeld()});
    return 0;
  };
  RunOk([] { ASSERT_TRUE(ads::ExpireAds()); });
  platform::FileHooksForTest() = platform::FileHooks{};
  auto is_temp = [](const std::string& p) {
    return p.size() > 4 && p.substr(p.size() - 4) == ".TMP";
  };
  // The "first" positions begin past the end, so that std::min takes the first match found.
  size_t last_write = 0, first_commit = ops.size(), last_commit = 0, first_move = ops.size();
  int moves = 0;
  for (size_t i = 0; i < ops.size(); ++i) {
    SCOPED_TRACE(ops[i].path);
    EXPECT_TRUE(ops[i].locked);
    if (ops[i].op == platform::FileOp::kWrite && is_temp(ops[i].path)) last_write = i;
    if (ops[i].op == platform::FileOp::kCommit) {
      first_commit = std::min(first_commit, i);
      last_commit = i;
    }
    // Moves into place name the temporary file they move; a link names the data file.
    if (ops[i].op == platform::FileOp::kRename && ops[i].path.find(".DAT") == std::string::npos) {
      first_move = std::min(first_move, i);
      ++moves;
    }
  }
  // Together these two give the order write, commit, move: no category is replaced until the new
  // content of all of them is committed, so a full disk or a crash before the first move leaves
  // the old files in place.
  EXPECT_LT(last_write, first_commit);
  EXPECT_LT(last_commit, first_move);
  EXPECT_EQ(moves, 4);  // two categories: the old content onto the backup, the new into place
  EXPECT_EQ(Headings(dir_.Read("For_Sale.DAT")), (std::vector<std::string>{"february", "march"}));
  EXPECT_EQ(dir_.Read("Cars.BAK"), cars_);
}

TEST_F(MaintenanceTest, MarksGoToTheLocalScreenOnly) {
  // The caller's side is what DoorWrite sends; the marks are written locally.
  dir_.Write("date.dat", Int32Bytes(19940228));
  Type("\r");
  RunOk([] { ads::StartUpAds(); });
  // The whole row is compared, so a mark written after the sentence would show up as a difference.
  std::string row = testsupport::DoorHarness::RowText(1);
  EXPECT_EQ(row, "Please wait while the daily maintenance is being performed. . .");
}

// With the ads echo on, the entries of the ads that expire go with them; the others stay
// byte for byte (bytes not read included), and so does the tail of a cut entry. Off,
// echo-ads.dat is left alone.
TEST_F(MaintenanceTest, TheEntriesOfExpiredAdsGoWithThem) {
  // This entry carries a changed byte that the door does not read, to show that entries are copied
  // whole and not rebuilt from their fields.
  ads::EchoAdEntry kept = EchoEntry(1, {"B", 19940228, "february"}, "2:250/2", "Board B");
  kept.raw[150] = 0x5a;
  const std::string stays = EchoEntryBytes(kept) +
                            EchoEntryBytes(EchoEntry(2, {"X", 19940301, "x"}, "2:250/1", "A")) +
                            "cut";
  const std::string goes =
      EchoEntryBytes(EchoEntry(1, {"A", 19940115, "january"}, "2:250/1", "Board A")) +
      EchoEntryBytes(EchoEntry(3, {"E", 19940110, "old car"}, "2:250/2", "Board B"));
  for (bool on : {true, false}) {
    SCOPED_TRACE(on);
    SetUp();
    std::remove(dir_.File(ads::kEchoSettingsFile).c_str());
    if (on) dir_.Write(ads::kEchoSettingsFile, EchoSettingsText(dir_.path()));
    // Entries are 192 bytes long. The file becomes A at 0, B at 192, X at 384, E at 576 and "cut"
    // at 768; with A and E taken out, B, X and the 3 bytes of the tail remain, 387 bytes in all.
    const std::string written =
        goes.substr(0, 192) + stays.substr(0, 384) + goes.substr(192) + stays.substr(384);
    dir_.Write(ads::kEchoAdsFile, written);
    dir_.Write("date.dat", Int32Bytes(19940228));
    Type("\r");
    RunOk([] { ads::StartUpAds(); });
    // Cars is emptied in both rounds, which proves that the maintenance also ran in the round
    // where the echo file stays unchanged.
    EXPECT_EQ(Headings(dir_.Read("Cars.DAT")), std::vector<std::string>{});
    EXPECT_EQ(dir_.Read(ads::kEchoAdsFile), on ? stays : written);
  }
}

TEST_F(MaintenanceTest, ClockSetBackDoesNothing) {
  // Four days ahead of the fixture's day. No key is typed, as no prompt is expected.
  dir_.Write("date.dat", Int32Bytes(19940305));
  RunOk([] { ads::StartUpAds(); });
  EXPECT_EQ(dir_.Read("For_Sale.DAT"), sale_);
  EXPECT_EQ(dir_.Read("date.dat"), Int32Bytes(19940305));
}

TEST_F(MaintenanceTest, FirstStartCreatesTheFiles) {
  std::remove(dir_.File("zorvik.log").c_str());
  std::remove(dir_.File("reader.dat").c_str());
  // Nobody holds this lock file, so the start has to remove it and go on.
  dir_.Write("lock.rec", "");
  RunOk([] { ads::StartUpAds(); });
  EXPECT_EQ(dir_.Read("zorvik.log"), "");
  EXPECT_EQ(dir_.Read("date.dat"), Int32Bytes(19940301));
  std::string reader = dir_.Read("reader.dat");
  ASSERT_EQ(reader.size(), 30u);
  // The name is stored with its length in front, 8 for JOHN DOE. The escape ends after 08 only
  // because J is not a hex digit; a name beginning with A to F would be drawn into it.
  EXPECT_EQ(reader.substr(0, 9), std::string("\x08JOHN DOE", 9));
  // The day takes the last 4 of the 30 bytes.
  EXPECT_EQ(reader.substr(26), Int32Bytes(19940301));
  EXPECT_FALSE(dir_.Exists("lock.rec"));
  EXPECT_EQ(dir_.Read("For_Sale.DAT"), sale_);
}

TEST_F(MaintenanceTest, TheDayIsWrittenOverTheOldOneOrIntoANewFileWhenItHasGone) {
  struct Case {
    const char* name;
    bool gone;       // date.dat removed while the categories are rewritten
    bool fail_temp;  // and the commit of the new one fails
  } cases[] = {
      {"in place", false, false}, {"gone", true, false}, {"gone, commit fails", true, true}};
  // The start-up runs in this same process, so getpid() gives the number used in the temporary
  // file's name.
  std::string temp = "date.dat." + std::to_string(getpid());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::DoorHarness::ClearScreen();
    dir_.Write("For_Sale.DAT", sale_);
    dir_.Write("Cars.DAT", cars_);
    dir_.Write("date.dat", Int32Bytes(19940228));
    struct stat before {};
    ASSERT_EQ(stat(dir_.File("date.dat").c_str(), &before), 0);
    platform::FileHooksForTest().fail = [&](platform::FileOp op, const std::string& path) {
      // By this move date.dat has been read, since the maintenance is under way, but the new day
      // is not written yet; the file disappears between the two.
      if (c.gone && op == platform::FileOp::kRename && path == "Cars.TMP") {
        // Moved away rather than deleted, so that its inode cannot be reused.
        std::rename(dir_.File("date.dat").c_str(), dir_.File("gone.bin").c_str());
      }
      // Comparing the path lets the commits of the category files through, so only that of the new
      // day file fails.
      return c.fail_temp && op == platform::FileOp::kCommit && path == temp
                 ? platform::kDosAccessDenied
                 : 0;
    };
    Type("\r");
    if (c.fail_temp) {
      platform::ProgramEnd end = RunExpectingEnd([] { ads::StartUpAds(); });
      EXPECT_EQ(end.code, platform::kDosAccessDenied);
      EXPECT_EQ(end.file, temp);
      EXPECT_FALSE(dir_.Exists("date.dat"));
    } else {
      RunOk([] { ads::StartUpAds(); });
      EXPECT_EQ(dir_.Read("date.dat"), Int32Bytes(19940301));
      struct stat after {};
      ASSERT_EQ(stat(dir_.File("date.dat").c_str(), &after), 0);
      EXPECT_EQ(after.st_ino == before.st_ino, !c.gone) << "the same file when it was there";
    }
    // The hook holds references to this round's variables, so it is dropped before the round ends.
    platform::FileHooksForTest() = platform::FileHooks{};
    EXPECT_FALSE(dir_.Exists(temp));
    // The categories are rewritten in all three cases, even where storing the day ends the
    // program.
    EXPECT_EQ(Headings(dir_.Read("For_Sale.DAT")), (std::vector<std::string>{"february", "march"}));
  }
}

// The maintenance on demand (the sysop's command) runs whatever date.dat says, and a
// full disk gives it up, or leaves it unmarked, with a false result.
TEST_F(MaintenanceTest, MaintainingNowRunsWhateverTheDayAndGivesUpOnAFullDisk) {
  struct Case {
    const char* name;
    // A full disk at For_Sale.TMP must leave Cars untouched as well, because nothing is moved into
    // place until all new files are written. At date.dat the categories are already done, so the
    // ads are gone but the old day remains.
    const char* full;  // the file whose write finds the disk full (nullptr: none)
    bool done;
    bool expired;      // the categories rewritten
    const char* told;  // the start of the sysop's line
  } cases[] = {
      {"room", nullptr, true, true, ""},
      {"no room for a category", "For_Sale.TMP", false, false, "Daily maintenance not done"},
      {"no room for the day", "date.dat", false, true, "Daily maintenance not marked done"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.Write("For_Sale.DAT", sale_);
    dir_.Write("Cars.DAT", cars_);
    dir_.Write("date.dat", Int32Bytes(19940302));  // a day ahead: the door would skip it
    // Keeps the line of an earlier round from being taken for this one's.
    doorkit::ForgetLastSysopLine();
    RunOk([] { ads::LoadRules(); });
    platform::FileHooksForTest().fail = [&](platform::FileOp op, const std::string& path) {
      return c.full != nullptr && op == platform::FileOp::kWrite && path == c.full
                 ? platform::kDosDiskWriteError
                 : 0;
    };
    // Starts as true, so a false can only come from the call.
    bool done = true;
    RunOk([&] { done = ads::MaintainAdsNow(); });
    platform::FileHooksForTest() = platform::FileHooks{};
    EXPECT_EQ(done, c.done);
    EXPECT_EQ(dir_.Read("date.dat"), Int32Bytes(c.done ? 19940301 : 19940302));
    EXPECT_EQ(dir_.Read("Cars.DAT"), c.expired ? "" : cars_);
    // Two of the four ads outlive the expiry, so the size is 2 records after it and 4 without it.
    EXPECT_EQ(dir_.Read("For_Sale.DAT").size(), (c.expired ? 2u : 4u) * ads::kAdRecordSize);
    EXPECT_EQ(doorkit::LastSysopLine().rfind(c.told, 0), 0u) << doorkit::LastSysopLine();
    EXPECT_FALSE(dir_.Exists("lock.rec"));
  }
}

TEST_F(MaintenanceTest, ShortDateFileIsARunTimeError) {
  // Two bytes where a day takes four. The start ends with an error before the maintenance, leaving
  // the ads and the short file as they were.
  dir_.Write("date.dat", "\x01\x02");
  platform::ProgramEnd end = RunExpectingEnd([] { ads::StartUpAds(); });
  EXPECT_EQ(end.kind, platform::EndKind::kRunTimeError);
  EXPECT_EQ(end.code, 100);
  EXPECT_EQ(end.file, "date.dat");
  EXPECT_EQ(dir_.Read("For_Sale.DAT"), sale_);
  EXPECT_EQ(dir_.Read("date.dat"), "\x01\x02");
}

}  // namespace
}  // namespace adstest
