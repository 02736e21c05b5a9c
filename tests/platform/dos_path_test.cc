/*
 * Runs DOS-style names and file calls against real files in a temporary directory, checking which
 * native file a name reaches and which DOS error code a call returns. Each test makes its TempDir
 * first, because the relative names that follow are looked up there. The locking tests open one
 * file twice and play the two opens against each other. Drive mappings in the environment and the
 * fault hooks outlive a test, so the tests that set them also put them back.
 */
#include "platform/dos_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "support/door_harness.h"

namespace {

using testsupport::TempDir;

TEST(DosPath, ExistingNamesAreFoundWhateverTheirCase) {
  TempDir dir;
  mkdir("Node1", 0777);
  dir.Write("Node1/DOOR.SYS", "x");
  dir.Write("For_Sale.bak", "y");
  // Each part of a path is matched by itself: in "NODE1\\New File.DAT" the directory takes its
  // stored spelling, Node1, while the last part matches nothing and stays as typed.
  struct Case {
    const char* dos;
    const char* native;
  } cases[] = {
      {"node1\\door.sys", "Node1/DOOR.SYS"},
      {"NODE1\\Door.Sys", "Node1/DOOR.SYS"},
      {"node1/DOOR.SYS", "Node1/DOOR.SYS"},
      {"FOR_SALE.BAK", "For_Sale.bak"},
      {"for_sale.bak", "For_Sale.bak"},
      {"new.dat", "new.dat"},  // a new file keeps its spelling
      {"NODE1\\New File.DAT", "Node1/New File.DAT"},
  };
  std::vector<std::string> all;
  std::vector<std::string> natives;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dos);
    EXPECT_EQ(platform::NativePath(c.dos), c.native);
    all.push_back(c.dos);
    natives.push_back(c.native);
  }
  // Resolved together, with one look at each directory: the same answers, and a
  // directory is no file.
  EXPECT_EQ(platform::NativePaths(all), natives);
  // The answers come in the order of the names, and an empty name is simply false.
  EXPECT_EQ(
      platform::FilesExistAnyAttr({"NODE1", "for_sale.BAK", "new.dat", "node1\\door.SYS", ""}),
      (std::vector<bool>{false, true, false, true, false}));
  std::string abs = dir.path() + "\\NODE1\\door.sys";
  EXPECT_EQ(platform::NativePath(abs), dir.path() + "/Node1/DOOR.SYS");
}

TEST(DosPath, DriveLettersMapThroughTheEnvironment) {
  TempDir dir;
  dir.Write("CONFIG.SL2", "x");
  setenv("ZORVIK_DRIVE_D", dir.path().c_str(), 1);
  EXPECT_EQ(platform::NativePath("d:\\config.sl2"), dir.path() + "/CONFIG.SL2");
  // Without a backslash after the colon the name is still looked up in the mapped directory, just
  // as with one.
  EXPECT_EQ(platform::NativePath("D:config.sl2"), dir.path() + "/CONFIG.SL2");
  // The environment belongs to the whole process, so a mapping left behind would redirect D: in
  // later tests.
  unsetenv("ZORVIK_DRIVE_D");
  // A letter with no mapping is dropped and the rest is taken from the root. This relies on no
  // variable being set for Q.
  EXPECT_EQ(platform::NativePath("Q:\\tmp"), "/tmp");
}

TEST(DosFile, OpenCreateAndErrorsUseDosCodes) {
  TempDir dir;
  platform::DosFile f;
  EXPECT_EQ(platform::FileOpen("missing.dat", platform::FileAccess::kRead, f),
            platform::kDosFileNotFound);
  // A missing directory has its own code, apart from a missing file in a directory that exists.
  EXPECT_EQ(platform::FileOpen("nodir\\missing.dat", platform::FileAccess::kRead, f),
            platform::kDosPathNotFound);
  ASSERT_EQ(platform::FileCreate("Lock.Rec", f), 0);
  size_t done = 0;
  EXPECT_EQ(platform::FileWrite(f, "abc", 3, done), 0);
  EXPECT_EQ(platform::FileClose(f), 0);
  platform::DosFile g;
  // The file was created as Lock.Rec. Creating a new one must match it whatever the case, or a
  // case-sensitive file system would end up with two files for one DOS name.
  EXPECT_EQ(platform::FileCreateNew("LOCK.REC", g), platform::kDosFileExists);
  EXPECT_TRUE(platform::FileExistsAnyAttr("lock.rec"));
  EXPECT_EQ(platform::FileRename("lock.rec", "other.rec"), 0);
  EXPECT_TRUE(dir.Exists("other.rec"));
  EXPECT_EQ(platform::FileDelete("OTHER.REC"), 0);
  EXPECT_EQ(platform::FileDelete("OTHER.REC"), platform::kDosFileNotFound);
}

TEST(DosFile, RegionLockHeldByAnotherOpenBlocksLockAndTransfers) {
  TempDir dir;
  dir.Write("USER.SL2", std::string(64, 'u'));
  platform::DosFile a, b;
  ASSERT_EQ(platform::FileOpen("user.sl2", platform::FileAccess::kReadWrite, a), 0);
  ASSERT_EQ(platform::FileOpen("user.sl2", platform::FileAccess::kReadWrite, b), 0);
  // Only transfers through b are checked against locks here; a is left as it was opened.
  b.enforce_locks = true;
  ASSERT_EQ(platform::FileLockRegion(a, 0, 12), 0);
  EXPECT_EQ(platform::FileLockRegion(b, 0, 12), platform::kDosLockViolation);
  char buf[16];
  size_t done = 0;
  // Bytes 4 to 7 lie within a's lock on 0 to 11. A refused transfer reports access denied, while a
  // refused lock reports a lock violation.
  EXPECT_EQ(platform::FileReadAt(b, 4, buf, 4, done), platform::kDosAccessDenied);
  EXPECT_EQ(platform::FileReadAt(b, 12, buf, 4, done), 0);  // outside the locked bytes
  EXPECT_EQ(done, 4u);
  ASSERT_EQ(platform::FileUnlockRegion(a, 0, 12), 0);
  EXPECT_EQ(platform::FileReadAt(b, 4, buf, 4, done), 0);
  EXPECT_EQ(platform::FileLockRegion(b, 0, 12), 0);
  EXPECT_EQ(platform::FileClose(a), 0);
  EXPECT_EQ(platform::FileClose(b), 0);
}

TEST(DosFile, LockChecksAreLeftOutOnlyWhereNoOtherOpenCanHoldALock) {
  TempDir dir;
  dir.Write("DATA.SL2", std::string(64, 'd'));
  platform::DosFile a, b;
  ASSERT_EQ(platform::FileOpen("data.sl2", platform::FileAccess::kReadWrite, a), 0);
  ASSERT_EQ(platform::FileOpen("data.sl2", platform::FileAccess::kReadWrite, b), 0);
  a.enforce_locks = b.enforce_locks = true;
  char buf[16];
  size_t done = 0;
  // Past lockable_end the bytes are taken to be unlocked, whatever another open holds.
  ASSERT_EQ(platform::FileLockRegion(a, 20, 8), 0);
  EXPECT_EQ(platform::FileReadAt(b, 20, buf, 4, done), platform::kDosAccessDenied);
  b.lockable_end = 12;
  EXPECT_EQ(platform::FileReadAt(b, 20, buf, 4, done), 0);
  // The read covers bytes 8 to 23 and so runs into a's lock on 20 to 27, yet it succeeds because
  // only 8 to 11 are checked.
  EXPECT_EQ(platform::FileReadAt(b, 8, buf, 16, done), 0);  // checked up to byte 11 only
  ASSERT_EQ(platform::FileUnlockRegion(a, 20, 8), 0);
  // Inside its own lock an open is not checked; once it lets go, it is again.
  ASSERT_EQ(platform::FileLockRegion(a, 0, 12), 0);
  EXPECT_EQ(platform::FileReadAt(a, 0, buf, 12, done), 0);
  EXPECT_EQ(platform::FileReadAt(b, 0, buf, 12, done), platform::kDosAccessDenied);
  ASSERT_EQ(platform::FileUnlockRegion(a, 4, 2), 0);  // part of it
  // After the partial unlock a still holds 0 to 3 and 6 to 11, which leaves 4 and 5 free for b.
  // That makes a's next read of 0 to 11 fail, although most of the range is its own.
  ASSERT_EQ(platform::FileLockRegion(b, 4, 2), 0);
  EXPECT_EQ(platform::FileReadAt(a, 0, buf, 12, done), platform::kDosAccessDenied);
  ASSERT_EQ(platform::FileUnlockRegion(b, 4, 2), 0);
  EXPECT_EQ(platform::FileReadAt(a, 0, buf, 12, done), 0);
  EXPECT_EQ(platform::FileClose(a), 0);
  EXPECT_EQ(platform::FileClose(b), 0);
}

TEST(DosFile, FaultHooksFailChosenCallsAndCountTransfers) {
  TempDir dir;
  auto& hooks = platform::FileHooksForTest();
  // The hooks are shared by all tests, so both the counters and the fail function start from their
  // defaults.
  hooks = {};
  int writes_seen = 0;
  hooks.fail = [&](platform::FileOp op, const std::string&) {
    // The counter moves only for writes, since && stops at any other operation; creating the file
    // does not use up a turn. Returning 0 lets the call go ahead.
    return op == platform::FileOp::kWrite && ++writes_seen == 2 ? platform::kDosDiskWriteError : 0;
  };
  platform::DosFile f;
  ASSERT_EQ(platform::FileCreate("x.dat", f), 0);
  size_t done;
  EXPECT_EQ(platform::FileWrite(f, "a", 1, done), 0);
  EXPECT_EQ(platform::FileWrite(f, "b", 1, done), platform::kDosDiskWriteError);
  EXPECT_EQ(platform::FileWrite(f, "c", 1, done), 0);
  // Three writes were tried, but the one that was made to fail is not counted.
  EXPECT_EQ(hooks.writes, 2);
  EXPECT_EQ(platform::FileClose(f), 0);
  // The fail function refers to the local writes_seen, so it has to be removed before the test
  // returns.
  hooks = {};
  EXPECT_EQ(dir.Read("x.dat"), "ac");
}

TEST(DosFile, PackedTimesRoundTripAtTwoSecondSteps) {
  TempDir dir;
  platform::DosFile f;
  ASSERT_EQ(platform::FileCreate("t.sqx", f), 0);
  // The date is in the high word and the time in the low one. Years count from 1980 and seconds
  // are halved: 14, 3, 7 is 7 March 1994, and 10, 30, 21 is 10:30:42.
  uint32_t t =
      (static_cast<uint32_t>((14 << 9) | (3 << 5) | 7) << 16) | (10 << 11) | (30 << 5) | 21;
  ASSERT_EQ(platform::FileSetTime(f, t), 0);
  uint32_t back = 0;
  ASSERT_EQ(platform::FileGetTime(f, back), 0);
  EXPECT_EQ(back, t);
  EXPECT_EQ(platform::FileClose(f), 0);
}

}  // namespace
