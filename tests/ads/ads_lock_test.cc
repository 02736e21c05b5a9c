#include "ads/ads_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "ads_fixture.h"
#include "multi_process.h"

namespace adstest {
namespace {

using AdsLockTest = AdsTest;

std::vector<std::string> LockLeftovers(const std::string& dir) {
  std::vector<std::string> out;
  DIR* d = opendir(dir.c_str());
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n.rfind("lock.rec", 0) == 0) out.push_back(n);
  }
  closedir(d);
  return out;
}

// A child that takes the lock, says so through a pipe, holds it for `hold_ms`, and
// releases it (or is killed meanwhile).
pid_t HoldLockInChild(int hold_ms, const std::string& marker = "") {
  int p[2];
  EXPECT_EQ(pipe(p), 0);
  pid_t pid = StartChild([&] {
    close(p[0]);
    ads::AcquireAdsLock();
    char c = 'x';
    (void)!write(p[1], &c, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(hold_ms));
    if (!marker.empty()) close(open(marker.c_str(), O_CREAT | O_WRONLY, 0666));
    ads::ReleaseAdsLock();
  });
  close(p[1]);
  char c;
  EXPECT_EQ(read(p[0], &c, 1), 1);
  close(p[0]);
  return pid;
}

TEST_F(AdsLockTest, AcquireCreatesAndReleaseDeletesTheEmptyLockFile) {
  ads::AcquireAdsLock();
  struct stat st;
  ASSERT_EQ(stat("lock.rec", &st), 0);
  EXPECT_EQ(st.st_size, 0);
  ads::ReleaseAdsLock();
  EXPECT_FALSE(dir_.Exists("lock.rec"));
  // Release when the file is already gone does nothing.
  ads::ReleaseAdsLock();
  EXPECT_FALSE(dir_.Exists("lock.rec"));
}

TEST_F(AdsLockTest, ALeftOverLockIsRemovedAtStartAndByAWaiter) {
  dir_.Write("lock.rec", "");
  ads::RemoveStaleAdsLock();
  EXPECT_FALSE(dir_.Exists("lock.rec"));

  dir_.Write("lock.rec", "");
  ads::AcquireAdsLock();  // does not hang
  EXPECT_TRUE(dir_.Exists("lock.rec"));
  ads::ReleaseAdsLock();
}

TEST_F(AdsLockTest, ALiveHoldersLockIsKeptAndWaitedFor) {
  std::string marker = dir_.File("released");
  pid_t child = HoldLockInChild(300, marker);
  ads::RemoveStaleAdsLock();
  EXPECT_TRUE(dir_.Exists("lock.rec"));
  ads::AcquireAdsLock();
  // Only after the holder's release.
  EXPECT_TRUE(dir_.Exists("released"));
  ads::ReleaseAdsLock();
  EXPECT_EQ(WaitChild(child), 0);
}

TEST_F(AdsLockTest, AKilledHoldersLockPassesOn) {
  pid_t child = HoldLockInChild(60000);
  kill(child, SIGKILL);
  EXPECT_EQ(WaitChild(child), 128 + SIGKILL);
  EXPECT_TRUE(dir_.Exists("lock.rec"));
  auto start = std::chrono::steady_clock::now();
  ads::AcquireAdsLock();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  ads::ReleaseAdsLock();
  // The start-up sweep removes what the dead node left under its private name.
  ads::RemoveStaleAdsLock();
  // Only our own private file (kept open for the next acquisition) remains.
  std::vector<std::string> left = LockLeftovers(dir_.path());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_NE(left[0], "lock.rec");
}

TEST_F(AdsLockTest, SweepLeavesLivePrivateFilesAlone) {
  pid_t child = HoldLockInChild(400);
  std::vector<std::string> before = LockLeftovers(dir_.path());
  ads::RemoveStaleAdsLock();
  EXPECT_EQ(LockLeftovers(dir_.path()), before);
  EXPECT_EQ(WaitChild(child), 0);
  // The child's exit step removed its private file.
  EXPECT_TRUE(LockLeftovers(dir_.path()).empty());
}

TEST_F(AdsLockTest, ManyWaitersOnAStaleLockTakeItOneAtATime) {
  // Several processes find the same stale lock; each must get the lock alone.
  dir_.Write("lock.rec", "");
  std::string counter = dir_.File("inside");
  std::vector<pid_t> kids;
  for (int i = 0; i < 8; ++i) {
    kids.push_back(StartChild([&] {
      for (int round = 0; round < 50; ++round) {
        ads::AcquireAdsLock();
        // Exclusive create of a marker: fails if another process is inside too.
        int fd = open(counter.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0666);
        if (fd < 0) _exit(3);
        close(fd);
        unlink(counter.c_str());
        ads::ReleaseAdsLock();
      }
    }));
  }
  for (pid_t k : kids) EXPECT_EQ(WaitChild(k), 0);
  EXPECT_FALSE(dir_.Exists("lock.rec"));
}

}  // namespace
}  // namespace adstest
