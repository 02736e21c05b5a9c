#include "ads/ads_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <new>
#include <thread>

#include "ads/ads_file.h"
#include "ads/ads_session.h"
#include "ads/temp_files.h"
#include "ads_fixture.h"
#include "doorkit/console.h"
#include "multi_process.h"
#include "platform/dos_error.h"
#include "platform/program_end.h"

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

TEST_F(AdsLockTest, AScopeGivesTheLockUpWhenLeftAndAnEarlyReleaseOnlyOnce) {
  {
    ads::AdsLockScope lock;
    EXPECT_TRUE(ads::AdsLockHeld());
    EXPECT_TRUE(dir_.Exists("lock.rec"));
  }
  EXPECT_FALSE(ads::AdsLockHeld());
  EXPECT_FALSE(dir_.Exists("lock.rec"));
  {
    ads::AdsLockScope lock;
    lock.Release();
    EXPECT_FALSE(dir_.Exists("lock.rec"));
    ads::AcquireAdsLock();  // a later hold, which the end of the scope must leave alone
  }
  EXPECT_TRUE(ads::AdsLockHeld());
  EXPECT_TRUE(dir_.Exists("lock.rec"));
  ads::ReleaseAdsLock();
}

TEST_F(AdsLockTest, AProgramEndInAScopeLeavesTheLockToTheExitStepsAfterTheRewriteFiles) {
  dir_.Write("For_Sale.TMP", "half a rewrite");
  int deletes = 0;
  bool held_at_delete = false;
  platform::FileHooksForTest().fail = [&](platform::FileOp op, const std::string& path) {
    if (op == platform::FileOp::kDelete && path.find("TMP") != std::string::npos) {
      ++deletes;
      held_at_delete = dir_.Exists("lock.rec");
    }
    return 0;
  };
  try {
    ads::AdsLockScope lock;
    ads::TempFileBegun("For_Sale.TMP");
    platform::RunTimeError(platform::kDosDiskWriteError, "For_Sale.TMP");
  } catch (const platform::ProgramEnd& end) {
    EXPECT_EQ(end.code, platform::kDosDiskWriteError);
    // Out of the scope and on the way to main: still held.
    EXPECT_TRUE(ads::AdsLockHeld());
    EXPECT_TRUE(dir_.Exists("lock.rec"));
  }
  platform::RunExitSteps();
  EXPECT_EQ(deletes, 1);
  EXPECT_TRUE(held_at_delete) << "the rewrite file is removed while the lock is held";
  EXPECT_FALSE(dir_.Exists("For_Sale.TMP"));
  EXPECT_FALSE(ads::AdsLockHeld());
  EXPECT_FALSE(dir_.Exists("lock.rec"));
}

// A lock.rec as a copy of this door leaves it when it dies holding the lock: its
// private name beside it, nobody holding its lock.
void LeaveDeadDoorLock(const testsupport::TempDir& dir) {
  dir.Write("lock.rec.7fff0001.1", "");
  ASSERT_EQ(link(dir.File("lock.rec.7fff0001.1").c_str(), dir.File("lock.rec").c_str()), 0);
}

TEST_F(AdsLockTest, ALeftOverLockIsRemovedAtStartAndByAWaiter) {
  dir_.Write("lock.rec", "");
  ads::RemoveStaleAdsLock();
  EXPECT_FALSE(dir_.Exists("lock.rec"));

  LeaveDeadDoorLock(dir_);
  ads::AcquireAdsLock();  // does not hang
  EXPECT_TRUE(dir_.Exists("lock.rec"));
  ads::ReleaseAdsLock();
  // The start-up sweep removes what the dead node left under its private name.
  ads::RemoveStaleAdsLock();
  EXPECT_FALSE(dir_.Exists("lock.rec.7fff0001.1"));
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
  LeaveDeadDoorLock(dir_);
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

// Monotonic time in microseconds, comparable across the processes of a test.
int64_t NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Shared between the processes of a test.
template <typename T>
T* MapShared() {
  void* p = mmap(nullptr, sizeof(T), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  return new (p) T();
}

TEST_F(AdsLockTest, NodesTakingTheLockOverAndOverHaveItInTurns) {
  constexpr int kNodes = 4, kHolds = 150;
  struct Log {
    std::atomic<int> ready{0};
    std::atomic<int> next{0};
    int holder[kNodes * kHolds];
    int done_when_first_finished[kNodes];
    std::atomic<bool> first_finished{false};
  };
  Log* log = MapShared<Log>();
  std::string inside = dir_.File("inside");
  std::vector<pid_t> kids;
  for (int node = 0; node < kNodes; ++node) {
    kids.push_back(StartChild([&, node] {
      // All start together, so that the others want the lock from the first hold on.
      ++log->ready;
      while (log->ready < kNodes) {
      }
      for (int i = 0; i < kHolds; ++i) {
        ads::AcquireAdsLock();
        // Exclusive create of a marker: fails if another process is inside too.
        int fd = open(inside.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0666);
        if (fd < 0) _exit(3);
        close(fd);
        log->holder[log->next++] = node;
        unlink(inside.c_str());
        ads::ReleaseAdsLock();
      }
      if (!log->first_finished.exchange(true)) {
        ads::AcquireAdsLock();
        for (int j = 0; j < kNodes; ++j) {
          int n = 0;
          for (int k = 0; k < log->next; ++k) n += log->holder[k] == j;
          log->done_when_first_finished[j] = n;
        }
        ads::ReleaseAdsLock();
      }
    }));
  }
  for (pid_t k : kids) EXPECT_EQ(WaitChild(k), 0);
  ASSERT_EQ(log->next, kNodes * kHolds);
  // While others still want it, no node holds the lock for long runs: a turn is 16
  // holds, and now and then a waiter that looked late may slip in between two turns.
  int left[kNodes];
  for (int& l : left) l = kHolds;
  int run = 0, longest = 0;
  for (int k = 0; k < log->next; ++k) {
    int h = log->holder[k];
    run = k > 0 && log->holder[k - 1] == h ? run + 1 : 1;
    int wanting = 0;
    for (int j = 0; j < kNodes; ++j) wanting += j != h && left[j] > 0;
    if (wanting > 0) longest = std::max(longest, run);
    --left[h];
  }
  EXPECT_LE(longest, 33);
  // Nobody is left far behind: when the first node is done, the others have had most
  // of their holds.
  for (int j = 0; j < kNodes; ++j) {
    SCOPED_TRACE(j);
    EXPECT_GE(log->done_when_first_finished[j], kHolds / 3);
  }
  munmap(log, sizeof(Log));
}

TEST_F(AdsLockTest, AWaiterThatDoesNotComeHoldsNobodyUp) {
  // The longest waiter is stopped; the next one gets the lock when the holder lets go.
  struct Times {
    std::atomic<int64_t> released{0}, taken{0};
  };
  Times* t = MapShared<Times>();
  int hold[2];
  ASSERT_EQ(pipe(hold), 0);
  pid_t holder = StartChild([&] {
    close(hold[1]);
    ads::AcquireAdsLock();
    char c;
    (void)!read(hold[0], &c, 1);  // until the waiters are in place
    t->released = NowUs();
    ads::ReleaseAdsLock();
  });
  close(hold[0]);
  while (!dir_.Exists("lock.rec")) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  pid_t stuck = StartChild([] {
    ads::AcquireAdsLock();
    ads::ReleaseAdsLock();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // it waits, first
  ASSERT_EQ(kill(stuck, SIGSTOP), 0);
  pid_t next = StartChild([&] {
    ads::AcquireAdsLock();
    t->taken = NowUs();
    ads::ReleaseAdsLock();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // it waits, second
  ASSERT_EQ(write(hold[1], "x", 1), 1);
  close(hold[1]);
  EXPECT_EQ(WaitChild(holder), 0);
  EXPECT_EQ(WaitChild(next), 0);
  kill(stuck, SIGCONT);
  EXPECT_EQ(WaitChild(stuck), 0);
  ASSERT_GT(t->taken, 0);
  // Looked at least every few milliseconds: a second is plenty on a loaded machine.
  EXPECT_LT(t->taken - t->released, 1000000);
  munmap(t, sizeof(Times));
}

TEST_F(AdsLockTest, ANodeDoneInTheMiddleOfItsTurnHoldsNobodyUp) {
  // A node takes the lock a few times in a row while another waits, then stays alive
  // without it; the waiter has the lock at once, not when the node ends.
  struct Times {
    std::atomic<int64_t> released{0}, taken{0};
  };
  Times* t = MapShared<Times>();
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  pid_t busy = StartChild([&] {
    close(go[1]);
    ads::AcquireAdsLock();
    char c;
    (void)!read(go[0], &c, 1);  // until the other waits
    ads::ReleaseAdsLock();
    for (int i = 0; i < 3; ++i) {
      ads::AcquireAdsLock();
      ads::ReleaseAdsLock();
    }
    t->released = NowUs();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  });
  close(go[0]);
  while (!dir_.Exists("lock.rec")) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  pid_t waiter = StartChild([&] {
    ads::AcquireAdsLock();
    t->taken = NowUs();
    ads::ReleaseAdsLock();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(write(go[1], "x", 1), 1);
  close(go[1]);
  EXPECT_EQ(WaitChild(waiter), 0);
  EXPECT_EQ(WaitChild(busy), 0);
  ASSERT_GT(t->taken, 0);
  // Taken between the busy node's holds, or soon after its last.
  EXPECT_LT(t->taken - t->released, 500000);
  munmap(t, sizeof(Times));
}

// How often `text` stands on the local screen.
int ScreenCount(const std::string& text) {
  std::string screen = testsupport::DoorHarness::ScreenText();
  int n = 0;
  for (size_t at = screen.find(text); at != std::string::npos; at = screen.find(text, at + 1)) ++n;
  return n;
}

// Another program on another node follows the plain protocol: it creates lock.rec
// exclusively, rewrites the category with its own ad added, and deletes lock.rec.
TEST_F(AdsLockTest, APlainLockOfAnotherProgramIsWaitedForNeverRemoved) {
  MakeDoor({"For Sale"});
  dir_.Write("For_Sale.DAT", AdsBytes({{"A", 19940301, "first"}}));
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  std::string lock = dir_.File("lock.rec"), data = dir_.File("For_Sale.DAT");
  std::string its_ad = AdBytes({"DOS NODE", 19940307, "from the other program"});
  pid_t other = StartChild([&] {
    close(p[0]);
    int fd = open(lock.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0666);
    if (fd < 0) _exit(2);
    struct stat made;
    fstat(fd, &made);
    close(fd);
    (void)!write(p[1], "x", 1);
    std::ifstream in(data, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    std::ofstream(data, std::ios::binary | std::ios::trunc) << bytes << its_ad;
    struct stat now;
    if (stat(lock.c_str(), &now) != 0 || now.st_ino != made.st_ino) _exit(3);  // taken from us
    unlink(lock.c_str());
  });
  close(p[1]);
  char c;
  ASSERT_EQ(read(p[0], &c, 1), 1);
  close(p[0]);
  ads::SetForeignLockNoticeMsForTest(200);
  RunOk([] {
    ads::Ads().CurrentCategory = 1;
    (void)ads::AppendAd(ads::CurrentDataFile(), 1, MakeAd({"JOHN DOE", 19940307, "from the door"}));
  });
  EXPECT_EQ(WaitChild(other), 0) << "the other program's lock.rec was touched";
  EXPECT_EQ(Headings(dir_.Read("For_Sale.DAT")),
            (std::vector<std::string>{"first", "from the other program", "from the door"}));
  EXPECT_NE(dir_.Read("zorvik.log").find("P 19940307 JOHN DOE - For Sale"), std::string::npos);
  EXPECT_EQ(ScreenCount("Waiting for lock.rec, which another program holds"), 1);
  EXPECT_FALSE(dir_.Exists("lock.rec"));
}

TEST_F(AdsLockTest, AShortWaitForAnotherProgramIsNotReported) {
  dir_.Write("lock.rec", "");
  pid_t other = StartChild([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    unlink(dir_.File("lock.rec").c_str());
  });
  RunOk([] {
    ads::AcquireAdsLock();
    ads::ReleaseAdsLock();
  });
  EXPECT_EQ(WaitChild(other), 0);
  EXPECT_EQ(ScreenCount("Waiting for lock.rec"), 0);
}

// The door run as an unprivileged user finds a lock.rec that another user left.
struct LeftOverCase {
  const char* name;
  mode_t dir_mode;
  mode_t file_mode;
  bool second_name;  // as a copy of this door leaves it
  bool removed;      // by the start-up
  bool told;         // the sysop is told which file is in the way
};

class LeftOverLockOfAnotherUser : public AdsTest,
                                  public ::testing::WithParamInterface<LeftOverCase> {};

TEST_P(LeftOverLockOfAnotherUser, IsRemovedWhereTheDirectoryAllowsElseNamed) {
  const LeftOverCase& c = GetParam();
  struct passwd* nobody = getpwnam("nobody");
  if (geteuid() != 0 || nobody == nullptr) {
    GTEST_SKIP() << "needs root and a user 'nobody' to run the door as another user";
  }
  std::string lock = dir_.File("lock.rec");
  if (c.second_name) {
    dir_.Write("lock.rec.7fff0001.1", "");
    ASSERT_EQ(link(dir_.File("lock.rec.7fff0001.1").c_str(), lock.c_str()), 0);
  } else {
    dir_.Write("lock.rec", "");
  }
  ASSERT_EQ(chmod(lock.c_str(), c.file_mode), 0);
  ASSERT_EQ(chmod(dir_.path().c_str(), c.dir_mode), 0);
  int report[2], go[2];
  ASSERT_EQ(pipe(report), 0);
  ASSERT_EQ(pipe(go), 0);
  uid_t uid = nobody->pw_uid;
  gid_t gid = nobody->pw_gid;
  pid_t door = StartChild([&] {
    close(report[0]);
    close(go[1]);
    if (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 ||
        setresuid(uid, uid, uid) != 0) {
      _exit(4);
    }
    ads::RemoveStaleAdsLock();
    bool told = ScreenCount("lock.rec is in the way") > 0;
    std::string seen = std::string(access(lock.c_str(), F_OK) == 0 ? "kept" : "removed") + "|" +
                       (told ? doorkit::LastSysopLine() : "") + "\n";
    (void)!write(report[1], seen.data(), seen.size());
    char c;
    (void)!read(go[0], &c, 1);
    ads::AcquireAdsLock();  // waits until the file is gone
    ads::ReleaseAdsLock();
    std::string lines = std::to_string(ScreenCount("lock.rec is in the way")) + "\n";
    (void)!write(report[1], lines.data(), lines.size());
  });
  close(report[1]);
  close(go[0]);
  auto read_line = [&] {
    std::string s;
    char ch;
    while (read(report[0], &ch, 1) == 1 && ch != '\n') s += ch;
    return s;
  };
  char real[PATH_MAX];
  ASSERT_NE(realpath(dir_.path().c_str(), real), nullptr);
  std::string line = c.told ? "lock.rec is in the way: it is left over and cannot be removed (" +
                                  std::string(real) + "/lock.rec)"
                            : "";
  EXPECT_EQ(read_line(), std::string(c.removed ? "removed" : "kept") + "|" + line);
  (void)!write(go[1], "x", 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // What the door could not remove its owner removes now; the waiting door goes on.
  unlink(lock.c_str());
  unlink(dir_.File("lock.rec.7fff0001.1").c_str());
  EXPECT_EQ(read_line(), c.told ? "1" : "0") << "told once";
  EXPECT_EQ(WaitChild(door), 0);
  close(report[0]);
  close(go[1]);
  chmod(dir_.path().c_str(), 0700);
}

const LeftOverCase kLeftOverCases[] = {
    {"ReadableInASharedDirectory", 0777, 0644, false, true, false},
    {"ReadOnly", 0777, 0444, false, true, false},
    {"ADoorsReadOnly", 0777, 0444, true, true, false},
    {"UnreadableWithOneName", 0777, 0000, false, true, false},
    {"InAStickyDirectory", 01777, 0644, false, false, true},
    {"UnreadableDoorsInAStickyDirectory", 01777, 0000, true, false, true},
};
INSTANTIATE_TEST_SUITE_P(Cases, LeftOverLockOfAnotherUser, ::testing::ValuesIn(kLeftOverCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace adstest
