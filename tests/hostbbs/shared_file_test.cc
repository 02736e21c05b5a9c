// Positioned transfers with their retries, the region lock, the failure reports and
// the end-of-program report; several processes for the cases between nodes.
#include "hostbbs/shared_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "host_fixture.h"
#include "platform/dos_error.h"

namespace {

using hosttest::HostTest;

// Expected after "I/O Error Code = 100" in the short read test. The comparison is line by line and
// exact, spelling and closing empty line included.
const std::vector<std::string> kAdvice100 = {
    "This error usually indicates that a data file is corrupt. If the error occured",
    "on a message subboard or file area, use the CONFIG program to repair the area.",
    "If it occured on the User or Alias file, run User/Balance. If you cannot",
    "resolve the problem, try restoring the affected files from your last backup.",
    "",
};

// Another node: a child process that opens the file, locks bytes 0-11, tells the
// parent, and keeps the lock until the parent closes its end of the pipe, or, after
// Nudge(), for `hold_ms` more.
struct OtherNode {
  pid_t pid = -1;
  int to_child = -1;

  void Lock(const std::string& path, int hold_ms = 0) {
    // The `up` pipe carries one byte from the child once it holds the lock. The `down` pipe
    // carries the nudge and, by being closed, the order to finish.
    int up[2], down[2];
    ASSERT_EQ(0, pipe(up));
    ASSERT_EQ(0, pipe(down));
    pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child must drop its own copy of the write end of `down`. While that copy stayed open,
      // its reads would not see end of file, and Release() would wait for it forever.
      close(up[0]);
      close(down[1]);
      platform::DosFile f;
      // Each step that can fail has its own exit code, which Release() hands back. _exit ends the
      // child without running the exit handlers it inherited from the test program.
      if (platform::FileOpen(path, platform::FileAccess::kReadWrite, f) != 0) _exit(3);
      if (platform::FileLockRegion(f, 0, 12) != 0) _exit(4);
      char c = 'L';
      if (write(up[1], &c, 1) != 1) _exit(5);
      // A nudge makes the read return 1, so with hold_ms = 100 the lock stays another 100 ms. If
      // the parent closes the pipe instead, the read returns 0 and the lock goes at once.
      if (read(down[0], &c, 1) == 1 && hold_ms > 0) usleep(hold_ms * 1000);
      if (platform::FileUnlockRegion(f, 0, 12) != 0) _exit(6);
      // After unlocking, the child stays alive with the file open until the parent closes the
      // pipe. Further nudges are read and ignored.
      while (read(down[0], &c, 1) > 0) {
      }
      _exit(0);
    }
    // With the parent's copy closed, a child that exits before locking gives end of file below, so
    // the assertion fails instead of blocking.
    close(up[1]);
    close(down[0]);
    to_child = down[1];
    char c = 0;
    ASSERT_EQ(1, read(up[0], &c, 1));
    close(up[0]);
  }
  void Nudge() {
    char c = 'n';
    if (to_child >= 0 && write(to_child, &c, 1) != 1) to_child = -1;
  }
  // Closes the pipe first and then waits, since the child exits on end of file. Returns the
  // child's exit code, or -1 if a signal ended it. A second call finds pid = -1 and returns 0, so
  // the destructor may follow an explicit Release().
  int Release() {
    if (to_child >= 0) close(to_child);
    to_child = -1;
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Ends and reaps the child even when a failed assertion leaves the test early.
  ~OtherNode() { Release(); }
};

class SharedFileTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    // A 12-byte header and four 64-byte records: 12 + 4 * 64 = 268 bytes, so offset 268 is the end
    // of the file in the tests below.
    Put("DATA.SL2", hosttest::RecordFileImage(64, 12, 4));
    path = File("DATA.SL2");
    ASSERT_EQ(0, hostbbs::SharedOpen(path, file));
  }
  void TearDown() override {
    // TearDown runs even when an assertion in SetUp failed, and then there may be no open file to
    // close.
    if (file.IsOpen()) {
      EXPECT_EQ(0, platform::FileClose(file));
    }
    HostTest::TearDown();
  }
  platform::DosFile file;
  std::string path;
};

TEST_F(SharedFileTest, FailingTransfersAreRetriedByTheirCodeThenReported) {
  struct Case {
    bool write;
    int code;
    int attempts;
    // Equal to the attempts for the codes that pause, because a pause follows the last failure
    // too, before the report.
    int pauses;
  } cases[] = {
      {false, platform::kDosAccessDenied, 121, 121},  // another node's lock: waited out
      {true, platform::kDosAccessDenied, 121, 121},
      {false, platform::kDosLockViolation, 1, 1},  // paused once, then reported
      {true, platform::kDosLockViolation, 1, 1},
      {false, platform::kDosInvalidHandle, 1, 0},  // anything else: reported at once
      {true, platform::kDosDiskWriteError, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.write ? "write " : "read ") << c.code);
    lines.clear();
    int attempts = 0;
    const platform::FileOp op = c.write ? platform::FileOp::kWrite : platform::FileOp::kRead;
    platform::FileHooksForTest().fail = [&](platform::FileOp o, const std::string&) {
      // A result of 0 lets the operation go ahead, so other kinds of operation neither fail nor
      // count as attempts.
      if (o != op) return 0;
      ++attempts;
      return c.code;
    };
    uint8_t buf[16] = {};
    int64_t t0 = platform::MonotonicMs();
    // EndCode gives the code the program would have ended with, or -1 when the call simply
    // returns.
    int code = EndCode([&] {
      if (c.write) {
        hostbbs::SharedWriteAt(file, buf, 12, sizeof buf);
      } else {
        hostbbs::SharedReadAt(file, buf, 12, sizeof buf);
      }
    });
    EXPECT_EQ(2, code);
    EXPECT_EQ(c.attempts, attempts);
    const int64_t ms = platform::MonotonicMs() - t0;
    // For 121 pauses the bounds are 121 * 9 * 54 = 58806 ms and 121 * 510 + 60 = 61770 ms. With no
    // pause they are 0 and 60 ms.
    EXPECT_GE(ms, c.pauses * 9 * 54);    // 9 ticks after each
    EXPECT_LE(ms, c.pauses * 510 + 60);  // 49 hundredths and the first clock step
    EXPECT_EQ(c.code, hostbbs::SharedFiles().LastIoResult);
    // One report for the whole transfer, not one for each attempt.
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(std::string(c.write ? "WRITE" : "READ") + " Error " + std::to_string(c.code) +
                  " on file " + path,
              lines[0]);
  }
}

TEST_F(SharedFileTest, ATransferThatSucceedsOnRetryClearsTheResult) {
  int left = 3;
  platform::FileHooksForTest().fail = [&](platform::FileOp o, const std::string&) {
    // The order of the test matters: `left` is counted down by writes alone. The first three fail
    // and the fourth goes through.
    return o == platform::FileOp::kWrite && left-- > 0 ? platform::kDosAccessDenied : 0;
  };
  const uint8_t rec[4] = {1, 2, 3, 4};
  EXPECT_EQ(-1, EndCode([&] { hostbbs::SharedWriteAt(file, rec, 12, 4); }));
  EXPECT_EQ(0, hostbbs::SharedFiles().LastIoResult);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(std::string("\x01\x02\x03\x04", 4), Bytes("DATA.SL2").substr(12, 4));
}

TEST_F(SharedFileTest, ShortReadEndsWithReportAndAdviceAtExit) {
  hostbbs::SharedFileStartUp();  // installs the report as an exit step
  uint8_t buf[64];
  // The read starts exactly at the end of the file, so it finds no bytes, which becomes code 100.
  int code = EndCode([&] { hostbbs::SharedReadAt(file, buf, 12 + 4 * 64, 64); });
  EXPECT_EQ(2, code);
  // EndCode catches the ending without running the exit steps, so they are run here. Their lines
  // therefore come after the READ report.
  platform::RunExitSteps();
  std::vector<std::string> want = {"READ Error 100 on file " + path, "I/O Error Code = 100"};
  want.insert(want.end(), kAdvice100.begin(), kAdvice100.end());
  EXPECT_EQ(want, lines);
}

TEST_F(SharedFileTest, ExitReportNamesTheLastResultOnly) {
  struct Case {
    int code;
    std::vector<std::string> want;
  } cases[] = {
      {0, {}},
      {2, {"I/O Error Code = 2"}},
      {4,
       {"I/O Error Code = 4",
        "This error may be due to lack of file handles. Increase the FILES= statement",
        "in your CONFIG.SYS file, reboot your system and try again.", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    lines.clear();
    // The exit report works from this shared result alone, so setting it stands in for a failed
    // transfer.
    hostbbs::SharedFiles().LastIoResult = c.code;
    int64_t t0 = platform::MonotonicMs();
    hostbbs::HostIoExitReport();
    EXPECT_EQ(c.want, lines);
    // A report is left on the screen for a moment (4 ticks); no report, no pause.
    EXPECT_EQ(c.code != 0, platform::MonotonicMs() - t0 >= 4 * 54);
  }
}

TEST_F(SharedFileTest, LockFailuresOfTheFileSystemEndTheProgramWithTheirMessage) {
  struct Case {
    int platform_code;
    std::string message;
  } cases[] = {
      // A file system without locks is what a missing SHARE was.
      {platform::kDosShareBufferExceeded, "Share not detected.  Load SHARE.EXE or equivalent."},
      {1, "Share not detected.  Load SHARE.EXE or equivalent."},
      {platform::kDosInvalidHandle, "Invalid file handle"},
  };
  hostbbs::SharedFiles().MultinodeEnabled = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.platform_code);
    lines.clear();
    platform::FileHooksForTest().fail = [&](platform::FileOp o, const std::string&) {
      return o == platform::FileOp::kLock ? c.platform_code : 0;
    };
    EXPECT_EQ(2, EndCode([&] { hostbbs::LockRegion(hostbbs::LockOp::kLock, file, 0, 12); }));
    EXPECT_EQ((std::vector<std::string>{"", c.message}), lines);
  }
  lines.clear();
  // Given directly to ReportShareError, code 36 has a message of its own, unlike the share codes
  // that come through LockRegion above.
  EXPECT_EQ(2, EndCode([] { hostbbs::ReportShareError(36); }));
  EXPECT_EQ((std::vector<std::string>{"", "SHARE buffer overflow"}), lines);
  lines.clear();
  // 33 is the code of a region held by someone else, as in the LOCK reports below. It returns
  // quietly, so the caller can try again.
  EXPECT_EQ(-1, EndCode([] { hostbbs::ReportShareError(33); }));
  EXPECT_TRUE(lines.empty());
}

TEST_F(SharedFileTest, LockingOnOldDosIsRefusedWhateverTheNodeCount) {
  hostbbs::SharedFiles().DosMajor = 3;
  // DOS gives its minor version in two digits: this is 3.20, below the 3.30 that stands for DOS
  // 3.3.
  hostbbs::SharedFiles().DosMinor = 20;
  long* locks = CountOps(platform::FileOp::kLock);
  for (bool multinode : {false, true}) {
    SCOPED_TRACE(multinode);
    lines.clear();
    hostbbs::SharedFiles().MultinodeEnabled = multinode;
    EXPECT_EQ(2, EndCode([&] { hostbbs::LockRegion(hostbbs::LockOp::kLock, file, 0, 12); }));
    EXPECT_EQ(
        std::vector<std::string>{"DOS 3.3 or higher is required for running multinode systems."},
        lines);
  }
  // The count covers both passes: the version is checked before the file system is asked for a
  // lock.
  EXPECT_EQ(0, *locks);
}

TEST_F(SharedFileTest, ASizeThatCannotBeHadEndsTheProgramAsAReadDoes) {
  platform::FileHooksForTest().fail = [](platform::FileOp op, const std::string&) {
    return op == platform::FileOp::kSize ? platform::kDosDiskReadError : 0;
  };
  EXPECT_EQ(2, EndCode([&] { hostbbs::SharedFileSize(file); }));
  EXPECT_EQ(platform::kDosDiskReadError, hostbbs::SharedFiles().LastIoResult);
  EXPECT_EQ(std::vector<std::string>{"READ Error 154 on file " + path}, lines);
  platform::FileHooksForTest().fail = nullptr;
  // With the hook gone the same handle gives its true size, 268, so the failure did not spoil it.
  EXPECT_EQ(12 + 4 * 64, hostbbs::SharedFileSize(file));
}

TEST_F(SharedFileTest, ARefreshThatCannotTellThisHandlesSizeCopiesNothing) {
  // A refresh copies what lies past this handle's size; taking that size for 0 would
  // copy the whole file, writing it back over other nodes' changes.
  int sizes = 0;
  platform::FileHooksForTest().fail = [&](platform::FileOp op, const std::string&) {
    // Just the first size query fails. A count still at 1 afterwards shows that the refresh
    // stopped there and did not go on to ask for another size.
    return op == platform::FileOp::kSize && sizes++ == 0 ? platform::kDosDiskReadError : 0;
  };
  hostbbs::RefreshFileSize(file);
  EXPECT_EQ(1, sizes);
  EXPECT_EQ(0, platform::FileHooksForTest().writes);
  EXPECT_TRUE(lines.empty());
}

TEST_F(SharedFileTest, RegionHeldByAnotherProcessFailsAfter46Attempts) {
  hostbbs::SharedFiles().MultinodeEnabled = true;
  hostbbs::RecordFile rf;
  hostbbs::RecordFileInit(rf);
  rf.path = path;
  ASSERT_TRUE(hostbbs::RecordFileOpen(rf));
  OtherNode other;
  other.Lock(path);
  long* attempts = CountOps(platform::FileOp::kLock);
  int64_t t0 = platform::MonotonicMs();
  EXPECT_FALSE(hostbbs::RecordFileLock(rf, 10));
  EXPECT_EQ(46, *attempts);
  // At least 46 * 9 * 54 = 22356 ms.
  EXPECT_GE(platform::MonotonicMs() - t0, 46 * 9 * 54);  // paused between attempts
  EXPECT_EQ(std::vector<std::string>{"LOCK Error 33 on file " + path}, lines);
  // A failed lock must leave the depth at 0, or the record file would count as locked by this
  // node.
  EXPECT_EQ(0, hostbbs::LockDepth(rf));
  // Waits for the child to exit, so the region is surely free before the next attempt.
  EXPECT_EQ(0, other.Release());
  // Once the other node has let go the lock is had at the first attempt.
  *attempts = 0;
  EXPECT_TRUE(hostbbs::RecordFileLock(rf, 10));
  EXPECT_EQ(1, *attempts);
  hostbbs::RecordFileClose(rf);
}

TEST_F(SharedFileTest, ReadOfALockedHeaderWaitsForTheOtherNode) {
  platform::FakeClockStop();  // the other node lets go after real time
  OtherNode other;
  other.Lock(path, 100);
  // The other node starts counting down when the first read is tried, so that read
  // surely meets the lock.
  long reads = 0;
  platform::FileHooksForTest().fail = [&](platform::FileOp op, const std::string&) {
    // The hook runs before the real read and returns 0, so the refusal comes from the other node's
    // lock and not from the hook.
    if (op == platform::FileOp::kRead && reads++ == 0) other.Nudge();
    return 0;
  };
  uint8_t header[12] = {};
  EXPECT_EQ(-1, EndCode([&] { hostbbs::SharedReadAt(file, header, 0, 12); }));
  // The first read is refused and at least one more follows. How many depends on real timing, so
  // no exact count is asked for.
  EXPECT_GE(reads, 2);
  EXPECT_EQ(0, hostbbs::SharedFiles().LastIoResult);
  EXPECT_EQ(64, header[2]);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(0, other.Release());
}

TEST_F(SharedFileTest, RecordAppendedByAnotherProcessIsRead) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    platform::DosFile f;
    if (platform::FileOpen(path, platform::FileAccess::kReadWrite, f) != 0) _exit(3);
    uint8_t rec[64];
    memset(rec, 0x77, sizeof rec);
    size_t done = 0;
    // Exit code 0 needs both a successful write and all 64 bytes, so a partial append fails the
    // test here and not in the read.
    _exit(platform::FileWriteAt(f, 12 + 4 * 64, rec, 64, done) == 0 && done == 64 ? 0 : 4);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_EQ(0, WEXITSTATUS(status));
  uint8_t rec[64] = {};
  // The same offset gives Error 100 in the short read test. This handle was opened before the
  // append and must still see the new record.
  EXPECT_EQ(-1, EndCode([&] { hostbbs::SharedReadAt(file, rec, 12 + 4 * 64, 64); }));
  EXPECT_EQ(0x77, rec[0]);
  EXPECT_EQ(0x77, rec[63]);
}

TEST_F(SharedFileTest, AOneNodeHostIsLockedAllTheSame) {
  ASSERT_FALSE(hostbbs::SharedFiles().MultinodeEnabled);
  hostbbs::RecordFile rf;
  hostbbs::RecordFileInit(rf);
  rf.path = path;
  ASSERT_TRUE(hostbbs::RecordFileOpen(rf));
  long* locks = CountOps(platform::FileOp::kLock);
  EXPECT_TRUE(hostbbs::RecordFileLock(rf, 10));
  hostbbs::RecordFileUnlock(rf);
  // Checked before the other node comes in, because its refused attempts would add to the same
  // counter.
  EXPECT_EQ(1, *locks);
  // Another process holding the region is waited for as on a host of several nodes.
  OtherNode other;
  other.Lock(path);
  EXPECT_FALSE(hostbbs::RecordFileLock(rf, 10));
  EXPECT_EQ(std::vector<std::string>{"LOCK Error 33 on file " + path}, lines);
  EXPECT_EQ(0, other.Release());
  hostbbs::RecordFileClose(rf);
}

}  // namespace
