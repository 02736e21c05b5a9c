// A disk with no room at logon: the start goes through with nothing written and no
// temporary file left, the caller may read and scan, and the sysop is told once.
#include "ads/disk_room.h"

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <map>

#include "ads/ads_file.h"
#include "ads/start_up_ads.h"
#include "ads_fixture.h"
#include "doorkit/console.h"
#include "support/pty_process.h"
#include "support/small_disk.h"

namespace adstest {
namespace {

// The files of a directory and their contents, without this process's own lock file.
std::map<std::string, std::string> Files(const std::string& dir) {
  std::map<std::string, std::string> out;
  DIR* d = opendir(dir.c_str());
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == ".." || n == "filler" || n.rfind("lock.rec.", 0) == 0) continue;
    out[n] = testsupport::ReadWholeFile(dir + "/" + n);
  }
  closedir(d);
  return out;
}

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class DiskRoomTest : public AdsTest {
 protected:
  void SetUp() override {
    AdsTest::SetUp();
    if (!disk_.Mounted()) GTEST_SKIP() << disk_.why();
    ASSERT_EQ(chdir(disk_.path().c_str()), 0);
  }
  void Put(const std::string& name, const std::string& bytes) {
    std::ofstream f(disk_.path() + "/" + name, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(f.good()) << name;
  }
  testsupport::SmallDisk disk_{dir_.path(), 4};
};

TEST_F(DiskRoomTest, NoRoomAtLogonLetsTheCallerInToReadAndTellsTheSysopOnce) {
  const std::string ad = AdBytes({"Pat Poster", 19940301, "Bike"});
  const std::string rules = "N\r\n2\r\n1\r\nFor Sale\r\n";
  struct Case {
    const char* what;
    std::map<std::string, std::string> before;
    std::map<std::string, std::string> after;  // the files the start leaves
    int32_t scan_since;                        // what the caller's scan starts from
  } cases[] = {
      {"a door directory in use",
       {{"rules.dat", rules},
        {"For_Sale.DAT", ad},
        {"For_Sale.BAK", ""},
        {"zorvik.log", ""},
        {"reader.dat", ReaderBytes("JOHN DOE", 19940301)},
        {"date.dat", Int32Bytes(19940307)}},
       {},
       19940301},
      // The files that hold bytes cannot be made; reader.dat is made empty, which needs
      // no room, and with no date.dat this start has no maintenance due.
      {"the first start",
       {{"rules.dat", rules}, {"For_Sale.DAT", ad}},
       {{"rules.dat", rules},
        {"For_Sale.DAT", ad},
        {"For_Sale.BAK", ""},
        {"zorvik.log", ""},
        {"reader.dat", ""}},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUpDoor();
    for (const auto& [name, bytes] : Files(disk_.path())) unlink(name.c_str());
    unlink("filler");
    for (const auto& [name, bytes] : c.before) Put(name, bytes);
    ASSERT_TRUE(disk_.Fill());

    RunOk([] { ads::StartUpAds(); });
    EXPECT_TRUE(ads::Ads().NoRoomAtLogon);
    const std::string told = "The disk is full (" + disk_.path() +
                             "): callers can read ads, but posts and replies cannot be saved";
    EXPECT_EQ(doorkit::LastSysopLine(), told);
    EXPECT_EQ(Count(Screen(), "The disk is full ("), 1) << Screen();
    EXPECT_FALSE(ScreenHas("daily maintenance"));
    EXPECT_EQ(Files(disk_.path()), c.after.empty() ? c.before : c.after) << "no temporary file";

    // Reading works, and so does the scan, whose date is kept only where it fits.
    ads::Ads().CurrentCategory = 1;
    std::optional<ads::AdRecord> fetched;
    RunOk([&] { fetched = ads::FetchAd(ads::CurrentDataFile(), 1); });
    ASSERT_TRUE(fetched);
    EXPECT_EQ(fetched->Heading, "Bike");
    int32_t since = -1;
    RunOk([&] { since = ads::RecordScanDate("JOHN DOE", 19940307); });
    EXPECT_EQ(since, c.scan_since);
    std::string reader = testsupport::ReadWholeFile(disk_.path() + "/reader.dat");
    EXPECT_EQ(reader, since != 0 ? ReaderBytes("JOHN DOE", 19940307) : "")
        << "written over in place, or not at all";
  }
}

TEST_F(DiskRoomTest, ADiskWithRoomSaysNothing) {
  Put("rules.dat", "N\r\n2\r\n1\r\nFor Sale\r\n");
  doorkit::ForgetLastSysopLine();
  RunOk([] { ads::StartUpAds(); });
  EXPECT_FALSE(ads::Ads().NoRoomAtLogon);
  EXPECT_EQ(doorkit::LastSysopLine(), "");
  EXPECT_EQ(access((disk_.path() + "/date.dat").c_str(), F_OK), 0);
}

}  // namespace
}  // namespace adstest
