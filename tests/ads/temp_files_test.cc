// Temporary files: a failed write removes them on the way out, the next start removes
// those of dead nodes and keeps those of living ones, and a daily rewrite on a full
// disk is given up with every category as it was.
#include "ads/temp_files.h"

#include <dirent.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "ads/ads_file.h"
#include "ads/daily_maintenance.h"
#include "ads/start_up_ads.h"
#include "ads_fixture.h"
#include "doorkit/console.h"
#include "multi_process.h"
#include "platform/dos_error.h"
#include "support/pty_process.h"

namespace adstest {
namespace {

using TempFilesTest = AdsTest;

// The files of a directory, without this process's own lock file (kept for its life).
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> out;
  DIR* d = opendir(dir.c_str());
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != ".." && n.rfind("lock.rec.", 0) != 0) out.push_back(n);
  }
  closedir(d);
  std::sort(out.begin(), out.end());
  return out;
}

// Makes a file look untouched for an hour.
void MakeOld(const std::string& path) {
  struct timeval tv[2];
  gettimeofday(&tv[0], nullptr);
  tv[0].tv_sec -= 3600;
  tv[1] = tv[0];
  ASSERT_EQ(utimes(path.c_str(), tv), 0);
}

// The id of a process that has ended.
pid_t DeadPid() {
  pid_t pid = StartChild([] {});
  WaitChild(pid);
  return pid;
}

TEST_F(TempFilesTest, FailedWritesLeaveNoTemporaryFiles) {
  struct Case {
    const char* name;
    platform::FileOp op;
    std::string path;  // the file whose operation fails
    bool rewritten;    // the categories' rewrite was done before the failure
    std::function<void()> run;
    const char* left_over = nullptr;  // a file a dead node's rewrite left behind
  };
  std::string pid = std::to_string(getpid());
  std::string sale = AdsBytes({{"A", 19931201, "old"}, {"B", 19940301, "kept"}});
  std::string cars = AdsBytes({{"E", 19931001, "old car"}, {"F", 19940302, "new car"}});
  const Case cases[] = {
      {"expiry, the second file's write", platform::FileOp::kWrite, "Cars.TMP", false,
       [] { ads::ExpireAds(); }},
      {"expiry, a commit", platform::FileOp::kCommit, "Cars.TMP", false, [] { ads::ExpireAds(); }},
      {"delete, the commit", platform::FileOp::kCommit, "For_Sale.TMP", false,
       [] {
         ads::Ads().CurrentCategory = 1;
         ads::DeleteAd(ads::CurrentDataFile(), 1);
       }},
      {"expiry, a second name for the backup left behind", platform::FileOp::kDelete,
       ads::BackupTempName("Cars.DAT"), false, [] { ads::ExpireAds(); }, "Cars.OLD"},
      {"delete, a second name for the backup left behind", platform::FileOp::kDelete,
       ads::BackupTempName("For_Sale.DAT"), false,
       [] {
         ads::Ads().CurrentCategory = 1;
         ads::DeleteAd(ads::CurrentDataFile(), 1);
       },
       "For_Sale.OLD"},
      {"reader.dat created", platform::FileOp::kWrite, "reader.dat." + pid, false,
       [] { ads::StartUpAds(); }},
      {"date.dat written", platform::FileOp::kWrite, "date.dat", true, [] { ads::StartUpAds(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeDoor({"For Sale", "Cars"});
    dir_.Write("For_Sale.DAT", sale);
    dir_.Write("Cars.DAT", cars);
    if (c.path == "reader.dat." + pid) std::remove(dir_.File("reader.dat").c_str());
    dir_.Write("date.dat", Int32Bytes(19940306));  // yesterday: the maintenance runs
    if (c.left_over != nullptr) dir_.Write(c.left_over, "left");
    std::vector<std::string> before = Names(dir_.path());
    std::string failing = c.path;
    platform::FileOp op = c.op;
    platform::FileHooksForTest().fail = [&](platform::FileOp o, const std::string& p) {
      return o == op && p == failing ? platform::kDosAccessDenied : 0;
    };
    Type("\r");
    platform::ProgramEnd end = RunExpectingEnd(c.run);
    platform::FileHooksForTest() = platform::FileHooks{};
    EXPECT_EQ(end.code, platform::kDosAccessDenied);
    EXPECT_EQ(end.file, c.path);
    EXPECT_EQ(Names(dir_.path()), before) << "only the files that were there";
    EXPECT_FALSE(dir_.Exists("lock.rec"));
    EXPECT_EQ(dir_.Read("date.dat"), Int32Bytes(19940306));
    if (!c.rewritten) {
      EXPECT_EQ(dir_.Read("For_Sale.DAT"), sale);
      EXPECT_EQ(dir_.Read("Cars.DAT"), cars);
    }
    if (c.left_over != nullptr) std::remove(dir_.File(c.left_over).c_str());
  }
}

TEST_F(TempFilesTest, StartUpRemovesWhatDeadNodesLeftAndKeepsTheLiving) {
  MakeDoor({"For Sale", "Cars"});
  std::string dead = std::to_string(DeadPid());
  // A living process: a child that sleeps until the check is over.
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  pid_t sleeper = StartChild([&] {
    close(p[1]);
    char c;
    (void)!read(p[0], &c, 1);
  });
  close(p[0]);
  std::string living = std::to_string(sleeper);
  struct Left {
    std::string name;
    bool old;
    bool removed;
  } left[] = {
      {"For_Sale.TMP", false, true},
      {"Cars.OLD", false, true},
      {"reader.dat." + dead, true, true},
      {"date.dat." + dead, true, true},
      {"reader.dat." + living, true, false},     // its writer still runs
      {"date.dat." + dead + "0", false, false},  // changed a moment ago: maybe another machine's
      {"reader.dat.notanid", true, false},
  };
  for (const Left& l : left) {
    dir_.Write(l.name, "left");
    if (l.old) MakeOld(dir_.File(l.name));
  }
  RunOk([] { ads::StartUpAds(); });
  for (const Left& l : left) {
    SCOPED_TRACE(l.name);
    EXPECT_EQ(dir_.Exists(l.name), !l.removed);
  }
  EXPECT_FALSE(dir_.Exists("lock.rec"));
  close(p[1]);
  EXPECT_EQ(WaitChild(sleeper), 0);
}

TEST_F(TempFilesTest, ARewriteInProgressOnAnotherNodeIsLeftToIt) {
  MakeDoor({"For Sale"});
  std::string temp = dir_.File("For_Sale.TMP");
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  pid_t writer = StartChild([&] {
    close(p[0]);
    ads::AcquireAdsLock();
    std::ofstream(temp) << "being written";
    (void)!write(p[1], "x", 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::ifstream in(temp);
    std::string s;
    std::getline(in, s);
    if (s != "being written") _exit(2);  // removed under its holder
    unlink(temp.c_str());
    ads::ReleaseAdsLock();
  });
  close(p[1]);
  char c;
  ASSERT_EQ(read(p[0], &c, 1), 1);
  close(p[0]);
  RunOk([] { ads::StartUpAds(); });
  EXPECT_EQ(WaitChild(writer), 0);
  EXPECT_FALSE(dir_.Exists("For_Sale.TMP"));
}

// A daily rewrite on a full disk: a tmpfs of 2 MB holds both categories and the
// first new file, not the second.
class FullDiskTest : public AdsTest {
 protected:
  void SetUp() override {
    AdsTest::SetUp();
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small tmpfs for a full disk";
    disk_ = dir_.File("disk");
    mkdir(disk_.c_str(), 0755);
    if (mount("tmpfs", disk_.c_str(), "tmpfs", 0, "size=2m") != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << ")";
    }
    mounted_ = true;
    ASSERT_EQ(chdir(disk_.c_str()), 0);
  }
  void TearDown() override {
    // Everything the session holds open on the disk (the lock's directory watch among
    // them) is closed first, or the unmount finds it busy.
    AdsTest::TearDown();
    if (mounted_) {
      if (chdir(dir_.path().c_str()) != 0) ADD_FAILURE() << "chdir";
      if (umount2(disk_.c_str(), 0) != 0) {
        ADD_FAILURE() << "the disk was still in use (" << std::strerror(errno) << ")";
        umount2(disk_.c_str(), MNT_DETACH);
      }
      rmdir(disk_.c_str());
    }
  }
  void Put(const std::string& name, const std::string& bytes) {
    std::ofstream f(disk_ + "/" + name, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(f.good()) << name;
  }
  std::string Get(const std::string& name) {
    return testsupport::ReadWholeFile(disk_ + "/" + name);
  }
  std::string Ads(int n, bool half_old) {
    std::string out;
    for (int i = 0; i < n; ++i) {
      out += AdBytes({"P", half_old && i % 2 ? 19931201 : 19940301, "ad " + std::to_string(i)});
    }
    return out;
  }
  std::string disk_;
  bool mounted_ = false;
};

TEST_F(FullDiskTest, TheDailyRewriteIsGivenUpAndTriedAgainNextTime) {
  std::string first = Ads(1000, true), second = Ads(2000, false);
  Put("rules.dat", "N\r\n2\r\n2\r\nFirst\r\nSecond\r\n");
  Put("First.DAT", first);
  Put("Second.DAT", second);
  Put("First.BAK", "old backup");
  Put("Second.BAK", "");
  Put("zorvik.log", "");
  Put("zorvik-errors.log", "");  // where the sysop's line goes as well, if there is room
  Put("reader.dat", "");
  Put("date.dat", Int32Bytes(19940306));
  std::vector<std::string> before = Names(disk_);
  Type("\r");
  RunOk([] { ads::StartUpAds(); });
  EXPECT_EQ(doorkit::LastSysopLine(),
            "Daily maintenance not done: the disk is full (Second.TMP); every category is as it "
            "was");
  EXPECT_TRUE(ScreenHas("Please press <Enter> to continue."));  // and on to the menu
  EXPECT_EQ(Get("First.DAT"), first);
  EXPECT_EQ(Get("Second.DAT"), second);
  EXPECT_EQ(Get("First.BAK"), "old backup");
  EXPECT_EQ(Get("date.dat"), Int32Bytes(19940306)) << "not marked done";
  EXPECT_EQ(Names(disk_), before) << "no temporary file left";

  // With room again the next start does it.
  ASSERT_EQ(mount("tmpfs", disk_.c_str(), "tmpfs", MS_REMOUNT, "size=8m"), 0);
  testsupport::DoorHarness::ClearScreen();
  Type("\r");
  RunOk([] { ads::StartUpAds(); });
  EXPECT_EQ(Get("First.DAT").size(), first.size() / 2);
  EXPECT_EQ(Get("First.BAK"), first);
  EXPECT_EQ(Get("Second.DAT"), second);
  EXPECT_EQ(Get("date.dat"), Int32Bytes(19940307));
  EXPECT_EQ(Names(disk_), before);
}

// The full-disk tests above, run as a program of their own in a directory of their
// own, leave no mount and nothing else behind.
TEST(FullDiskCleanUp, NoMountOrDirectoryIsLeftBehind) {
  if (geteuid() != 0) GTEST_SKIP() << "the full-disk tests need root";
  char tmpl[] = "/tmp/zorvik-cleanup-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string tmp = tmpl;
  const std::string cmd = "TMPDIR='" + tmp + "' /proc/" + std::to_string(getpid()) +
                          "/exe --gtest_filter='FullDiskTest.*' >/dev/null 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream mounts("/proc/self/mountinfo");
  std::string line;
  while (std::getline(mounts, line)) {
    EXPECT_EQ(line.find(" " + tmp + "/"), std::string::npos) << line;
    if (line.find(" " + tmp + "/") != std::string::npos) {
      // Taken down here, so that one failure does not leave the machine changed.
      size_t start = line.find(" " + tmp + "/") + 1;
      umount2(line.substr(start, line.find(' ', start) - start).c_str(), MNT_DETACH);
    }
  }
  EXPECT_EQ(Names(tmp), std::vector<std::string>{});
  std::filesystem::remove_all(tmp);
}

}  // namespace
}  // namespace adstest
