// The record file on disk: header, positions, free chain and growth, nested locks,
// the write-back cache and what reaches the disk when, and damaged files.
#include "hostbbs/record_file.h"

#include <gtest/gtest.h>

#include <cstring>

#include "host_fixture.h"
#include "hostbbs/shared_file.h"
#include "platform/dos_error.h"

namespace {

using hosttest::I32At;
using hosttest::RecordFileImage;

// Works on one file, DATA.SL2, through rf; other is a second handle for tests in which two opens
// of that file meet. RecordFileImage takes the record size, data offset, record count and free
// head, and fills record n with the byte n, so a misplaced read or write shows in the contents.
// Many tests compare what the handle returns with what Disk() finds in the file, since under a
// lock the two may differ.
class RecordFileTest : public hosttest::HostTest {
 protected:
  // Closes both handles whether or not the test opened them. This comes before the base class's
  // tear-down because closing can still write cached records.
  void TearDown() override {
    hostbbs::RecordFileClose(rf);
    hostbbs::RecordFileClose(other);
    HostTest::TearDown();
  }
  // Lays out DATA.SL2 and opens it.
  void Open(const std::vector<uint8_t>& image, uint16_t max_record_size = 0) {
    Put("DATA.SL2", image);
    // Resets the handle before reuse, as tests that loop over cases open it several times.
    hostbbs::RecordFileInit(rf);
    rf.path = File("DATA.SL2");
    // The largest record the owner can take; 0 sets no limit.
    rf.max_record_size = max_record_size;
    ASSERT_TRUE(hostbbs::RecordFileOpen(rf));
  }
  std::string Disk() { return Bytes("DATA.SL2"); }
  // Reads the record from the file itself, past any cache. It relies on the record size and data
  // offset in rf, which are set by an open and are still used by one test after the close.
  std::string DiskRecord(int32_t n) {
    return Disk().substr(static_cast<size_t>(rf.data_offset) + (n - 1) * rf.record_size,
                         rf.record_size);
  }
  std::vector<uint8_t> Filled(uint8_t byte) { return std::vector<uint8_t>(rf.record_size, byte); }
  std::string Str(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

  hostbbs::RecordFile rf, other;
};

TEST_F(RecordFileTest, HeaderFieldsAndPositions) {
  Open(RecordFileImage(100, 40, 3, 0));
  EXPECT_EQ(100, rf.record_size);
  EXPECT_EQ(40, rf.data_offset);
  EXPECT_EQ(40, hostbbs::RecordPosition(rf, 1));
  // Position is data offset plus (n - 1) times record size: 40 + 2 * 100 = 240.
  EXPECT_EQ(240, hostbbs::RecordPosition(rf, 3));
  EXPECT_EQ(3, hostbbs::RecordCount(rf));
  std::vector<uint8_t> buf(100);
  hostbbs::ReadRecord(rf, 2, buf.data());
  EXPECT_EQ(Str(Filled(2)), Str(buf));
  // A partial record at the end does not count.
  dir.Write("DATA.SL2", Disk() + "xyz");
  // The count comes from the file's length: 303 bytes after the data offset hold three whole
  // records of 100.
  EXPECT_EQ(3, hostbbs::RecordCount(rf));
}

TEST_F(RecordFileTest, FirstAllocationGrowsByAChainOf32InAscendingOrder) {
  Open(RecordFileImage(16, 12, 0, 0));
  ASSERT_TRUE(hostbbs::RecordFileLock(rf, 0));
  // NextRecordNumber names the record the next allocation will give without taking it; on an empty
  // file that is 1.
  EXPECT_EQ(1, hostbbs::NextRecordNumber(rf));
  EXPECT_EQ(1, hostbbs::AllocateRecord(rf));
  EXPECT_EQ(2, hostbbs::NextRecordNumber(rf));
  hostbbs::RecordFileUnlock(rf);
  std::string d = Disk();
  // One allocation adds 32 records at once: 12 + 32 * 16 = 524 bytes.
  ASSERT_EQ(12u + 32 * 16, d.size());
  EXPECT_EQ(2, I32At(d, 8));              // the head names the next of the new chain
  EXPECT_EQ("\xA5\x5A", d.substr(0, 2));  // reserved bytes carried through
  for (int32_t i = 1; i <= 32; ++i) {
    SCOPED_TRACE(i);
    size_t at = 12 + (i - 1) * 16;
    // A free record is marked by FF 00, followed at byte 2 by the number of the next free record.
    // Record 32 holds 0 and ends the chain.
    EXPECT_EQ('\xFF', d[at]);
    EXPECT_EQ('\x00', d[at + 1]);
    EXPECT_EQ(i < 32 ? i + 1 : 0, I32At(d, at + 2));
  }
}

TEST_F(RecordFileTest, TakingTheLastFreeRecordGrowsAtOnce) {
  // Records 1-4 live, 5 free and last in the chain.
  std::vector<uint8_t> img = RecordFileImage(16, 12, 5, 5);
  // Record 5 starts at 12 + 4 * 16 = 76. A mark with link 0 makes it the whole free chain.
  img[12 + 4 * 16] = 0xFF;
  img[12 + 4 * 16 + 1] = 0;
  std::memset(&img[12 + 4 * 16 + 2], 0, 4);
  Open(img);
  ASSERT_TRUE(hostbbs::HoldHeader(rf, 10));
  // Taking record 5 empties the chain, so the file grows by records 6 to 37 in the same call and
  // the head moves to 6.
  EXPECT_EQ(5, hostbbs::AllocateRecord(rf));
  EXPECT_EQ(6, hostbbs::FreeHead(rf));
  // While the header is held, the new head exists in memory only; the file's first 12 bytes change
  // at the release.
  EXPECT_EQ(std::string(img.begin(), img.begin() + 12), Disk().substr(0, 12));  // held
  hostbbs::ReleaseHeader(rf);
  std::string d = Disk();
  EXPECT_EQ(12u + 37 * 16, d.size());
  EXPECT_EQ(6, I32At(d, 8));
  EXPECT_EQ(7, I32At(d, 12 + 5 * 16 + 2));
  EXPECT_EQ(0, I32At(d, 12 + 36 * 16 + 2));
}

TEST_F(RecordFileTest, AFullFileWithoutFreeRecordsAllocatesCountPlusOne) {
  Open(RecordFileImage(16, 12, 4, 0));
  ASSERT_TRUE(hostbbs::RecordFileLock(rf, 0));
  // With four live records and no free one, the next number is the count plus one.
  EXPECT_EQ(5, hostbbs::NextRecordNumber(rf));
  EXPECT_EQ(5, hostbbs::AllocateRecord(rf));
  EXPECT_EQ(6, hostbbs::AllocateRecord(rf));  // follows the grown chain
  hostbbs::RecordFileUnlock(rf);
  EXPECT_EQ(7, I32At(Disk(), 8));
  // The growth made by the first allocation covers both: 4 + 32 = 36 records.
  EXPECT_EQ(36, hostbbs::RecordCount(rf));
}

TEST_F(RecordFileTest, GrowthIsSyncedOnceJustBeforeTheHeaderThatNamesItIsWritten) {
  // The three ways in which a waiting header reaches the disk: by releasing a hold, by the last
  // unlock, or by an explicit flush during a hold.
  enum How { kHeld, kLocked, kHeldFlushedEarly };
  for (How how : {kHeld, kLocked, kHeldFlushedEarly}) {
    SCOPED_TRACE(how);
    Open(RecordFileImage(16, 12, 0, 0));
    // The free head on disk whenever the file is synced.
    std::vector<int32_t> head_at_sync;
    // The hook is called for each file operation, and returning 0 lets the operation go ahead. A
    // commit seen while the head on disk is still 0 proves that the new records were synced before
    // the header naming them. In the reverse order, a crash could leave a head that points at
    // records the file never got.
    platform::FileHooksForTest().fail = [&](platform::FileOp op, const std::string&) {
      if (op == platform::FileOp::kCommit) head_at_sync.push_back(I32At(Disk(), 8));
      return 0;
    };
    ASSERT_TRUE(how == kLocked ? hostbbs::RecordFileLock(rf, 10) : hostbbs::HoldHeader(rf, 10));
    for (int32_t n = 1; n <= 100; ++n) {
      // The file grows at allocations 1, 32, 64 and 96, each time by 32, which gives 128 records
      // with 101 as the next free one.
      ASSERT_EQ(n, hostbbs::AllocateRecord(rf));  // four growths
      hostbbs::WriteRecord(rf, n, Filled(0x11).data());
    }
    EXPECT_EQ(0, I32At(Disk(), 8));  // the header waits for the release
    EXPECT_TRUE(head_at_sync.empty());
    if (how == kHeldFlushedEarly) {
      hostbbs::FlushHeader(rf);
      EXPECT_EQ(std::vector<int32_t>{0}, head_at_sync);
      EXPECT_EQ(101, I32At(Disk(), 8));
    }
    if (how == kLocked) {
      hostbbs::RecordFileUnlock(rf);
    } else {
      hostbbs::ReleaseHeader(rf);
    }
    // One sync, taken while the disk still held the old header.
    EXPECT_EQ(std::vector<int32_t>{0}, head_at_sync);
    std::string d = Disk();
    EXPECT_EQ(101, I32At(d, 8));
    EXPECT_EQ(12u + 128 * 16, d.size());
    EXPECT_EQ(102, I32At(d, 12 + 100 * 16 + 2));  // record 101 still free, chained on
    EXPECT_EQ(Str(Filled(0x11)), DiskRecord(100));
    // The hook refers to head_at_sync, which is local to this pass of the loop, so it has to go
    // before the pass ends.
    platform::FileHooksForTest().fail = nullptr;
    hostbbs::RecordFileClose(rf);
  }
}

TEST_F(RecordFileTest, RecordsJustGrownAreHandedOutWithoutReadingTheirMarks) {
  Open(RecordFileImage(16, 12, 0, 0));
  ASSERT_TRUE(hostbbs::HoldHeader(rf, 10));
  EXPECT_EQ(1, hostbbs::AllocateRecord(rf));
  platform::FileHooksForTest().reads = 0;
  // The range goes past record 32, so it includes a second growth. The links of records grown
  // under this hold are known already and cost no reads.
  for (int32_t n = 2; n <= 40; ++n) EXPECT_EQ(n, hostbbs::AllocateRecord(rf));
  EXPECT_EQ(0, platform::FileHooksForTest().reads);
  hostbbs::ReleaseHeader(rf);
  EXPECT_EQ(41, I32At(Disk(), 8));
}

TEST_F(RecordFileTest, AGrownRecordWrittenBeforeItsAllocationIsNotHandedOutAsFree) {
  Open(RecordFileImage(16, 12, 0, 0));
  ASSERT_TRUE(hostbbs::RecordFileLock(rf, 10));
  ASSERT_EQ(1, hostbbs::AllocateRecord(rf));
  hostbbs::WriteRecord(rf, 3, Filled(0x33).data());  // next but one in the chain, live now
  // Handing out record 2 moves the head to record 3, which has just been written and no longer
  // carries a free mark.
  EXPECT_EQ(2, hostbbs::AllocateRecord(rf));
  // The write must cancel the shortcut that skips reading the marks of new records. Otherwise
  // record 3 would be handed out and its contents overwritten; instead the program ends with code
  // 2.
  EXPECT_EQ(2, EndCode([&] { hostbbs::AllocateRecord(rf); }));
  EXPECT_EQ(std::vector<std::string>{"READ Error 100 on file " + rf.path}, lines);
}

TEST_F(RecordFileTest, FreeMemoryIsAskedOncePerLock) {
  Open(RecordFileImage(32, 12, 20, 0));
  ASSERT_TRUE(hostbbs::RecordFileLock(rf, 15));
  // Memory that runs short after the lock is taken does not shrink the write-back.
  platform::SetFreeMemoryForTest(0);
  for (int32_t n = 1; n <= 10; ++n) hostbbs::WriteRecord(rf, n, Filled(0x80 + n).data());
  platform::FileHooksForTest().writes = 0;
  hostbbs::RecordFileUnlock(rf);
  // Ten waiting records go out as two runs of five. If the unlock asked for memory again, it would
  // find none for the run buffer and need more writes.
  EXPECT_EQ(2, platform::FileHooksForTest().writes);
  // The next lock asks again: no cache at all now.
  ASSERT_TRUE(hostbbs::RecordFileLock(rf, 15));
  EXPECT_EQ(0, hostbbs::CacheCapacity(rf));
  hostbbs::RecordFileUnlock(rf);
  for (int32_t n = 1; n <= 10; ++n) EXPECT_EQ(Str(Filled(0x80 + n)), DiskRecord(n)) << n;
}

TEST_F(RecordFileTest, NestedLocksTakeTheRegionOnce) {
  // Region locks between two opens of a file come into play in multinode operation, so it is
  // switched on before the file is opened.
  hostbbs::SharedFiles().MultinodeEnabled = true;
  Open(RecordFileImage(32, 12, 8, 0));
  platform::DosFile other_open;  // another open: its lock would conflict
  ASSERT_EQ(0, hostbbs::SharedOpen(rf.path, other_open));
  long* locks = CountOps(platform::FileOp::kLock);
  ASSERT_TRUE(hostbbs::RecordFileLock(rf, 10));
  ASSERT_TRUE(hostbbs::RecordFileLock(rf, 50));
  EXPECT_EQ(1, *locks);
  EXPECT_EQ(10, hostbbs::CacheCapacity(rf));  // a nested lock's size is ignored
  platform::FileHooksForTest().fail = nullptr;
  // The lock covers the 12 header bytes. The second open stands in for another node and must be
  // refused until the outermost unlock.
  EXPECT_NE(0, platform::FileLockRegion(other_open, 0, 12));
  hostbbs::RecordFileUnlock(rf);
  EXPECT_NE(0, platform::FileLockRegion(other_open, 0, 12));  // still held
  hostbbs::RecordFileUnlock(rf);
  EXPECT_EQ(0, platform::FileLockRegion(other_open, 0, 12));
  // An extra unlock must leave the depth at 0. If it went below, the next lock would not count as
  // the outermost one.
  hostbbs::RecordFileUnlock(rf);  // one too many does nothing
  EXPECT_EQ(0, hostbbs::LockDepth(rf));
  (void)platform::FileClose(other_open);
}

TEST_F(RecordFileTest, WritesReachTheDiskAtTheLastUnlock) {
  Open(RecordFileImage(32, 12, 8, 0));
  const std::string before = Disk();
  ASSERT_TRUE(hostbbs::RecordFileLock(rf, 10));
  ASSERT_TRUE(hostbbs::RecordFileLock(rf, 10));
  for (int32_t n : {3, 7, 8}) hostbbs::WriteRecord(rf, n, Filled(0x40 + n).data());
  std::vector<uint8_t> buf(32);
  hostbbs::ReadRecord(rf, 7, buf.data());
  EXPECT_EQ(Str(Filled(0x47)), Str(buf));  // read back from the cache
  hostbbs::RecordFileUnlock(rf);
  // The inner unlock lowers the depth and writes nothing.
  EXPECT_EQ(before, Disk());
  hostbbs::RecordFileUnlock(rf);
  EXPECT_EQ(Str(Filled(0x43)), DiskRecord(3));
  EXPECT_EQ(Str(Filled(0x47)), DiskRecord(7));
  EXPECT_EQ(Str(Filled(0x48)), DiskRecord(8));
  // Record 2 lies next to a written one and shows that the write-back stayed within its records.
  EXPECT_EQ(Str(Filled(2)), DiskRecord(2));
}

TEST_F(RecordFileTest, ClosingALockedFileWritesItsCacheAndUnlocks) {
  hostbbs::SharedFiles().MultinodeEnabled = true;
  Open(RecordFileImage(32, 12, 8, 0));
  other.path = rf.path;
  ASSERT_TRUE(hostbbs::RecordFileOpen(other));
  ASSERT_TRUE(hostbbs::RecordFileLock(rf, 10));
  ASSERT_TRUE(hostbbs::RecordFileLock(rf, 10));
  hostbbs::WriteRecord(rf, 4, Filled(0x99).data());
  // The position is worked out before the close, while the handle is still open.
  const int32_t pos = hostbbs::RecordPosition(rf, 4);
  // A single close has to undo both lock levels: it writes the waiting record and gives up the
  // region.
  hostbbs::RecordFileClose(rf);
  EXPECT_FALSE(rf.open);
  EXPECT_EQ(Str(Filled(0x99)), Disk().substr(pos, 32));
  // This would be refused if the closed handle still held the region.
  EXPECT_TRUE(hostbbs::RecordFileLock(other, 0));
  EXPECT_TRUE(lines.empty());
}

TEST_F(RecordFileTest, ReadAheadFetchesUpTo1024BytesInOneTransfer) {
  Open(RecordFileImage(100, 12, 25, 0));
  ASSERT_TRUE(hostbbs::RecordFileLock(rf, 15));
  platform::FileHooksForTest().reads = 0;
  std::vector<uint8_t> buf(100);
  for (int32_t n = 1; n <= 10; ++n) {
    hostbbs::ReadRecord(rf, n, buf.data());
    EXPECT_EQ(Str(Filled(static_cast<uint8_t>(n))), Str(buf));
  }
  // 1024 / 100 gives ten whole records, so the first read brings in records 1 to 10 and the other
  // nine come from the cache.
  EXPECT_EQ(1, platform::FileHooksForTest().reads);  // 10 records of 100 bytes at once
  hostbbs::ReadRecord(rf, 24, buf.data());           // only 2 records are left to fetch
  hostbbs::ReadRecord(rf, 25, buf.data());
  EXPECT_EQ(Str(Filled(25)), Str(buf));
  // The read of record 24 stops at the end of the file and brings in 24 and 25, so record 25 needs
  // no transfer of its own.
  EXPECT_EQ(2, platform::FileHooksForTest().reads);
  hostbbs::RecordFileUnlock(rf);
  // Without a lock there is no cache: every read goes to the file.
  hostbbs::ReadRecord(rf, 1, buf.data());
  hostbbs::ReadRecord(rf, 1, buf.data());
  EXPECT_EQ(4, platform::FileHooksForTest().reads);
}

TEST_F(RecordFileTest, PartsOfRecordsComeFromTheCacheOrStraightFromTheFile) {
  Open(RecordFileImage(32, 12, 8, 0));
  ASSERT_TRUE(hostbbs::RecordFileLock(rf, 10));
  std::vector<uint8_t> rec = Filled(0x33);
  rec[5] = 0x55;
  hostbbs::WriteRecord(rf, 3, rec.data());  // waits in the cache
  uint8_t part[4] = {};
  // The arguments after the record number are the offset within the record and the length: bytes 4
  // to 6, with the changed byte in the middle. The file still holds the old record, so the new
  // bytes can only come from the cache.
  hostbbs::ReadRecordPart(rf, 3, 4, 3, part);
  EXPECT_EQ(std::string("\x33\x55\x33"), std::string(part, part + 3));
  platform::FileHooksForTest().reads = 0;
  // Takes the last two bytes of a record that isn't cached, the far edge of the allowed range.
  hostbbs::ReadRecordPart(rf, 6, 30, 2, part);
  EXPECT_EQ(std::string("\x06\x06"), std::string(part, part + 2));
  EXPECT_EQ(1, platform::FileHooksForTest().reads);
  // The one cached record is record 3, which was written above.
  EXPECT_EQ(1, hostbbs::CachedRecordCount(rf));  // nothing read ahead into the cache
  hostbbs::RecordFileUnlock(rf);
  hostbbs::ReadRecordPart(rf, 3, 4, 3, part);  // without a lock: the file
  EXPECT_EQ(std::string("\x33\x55\x33"), std::string(part, part + 3));
}

TEST_F(RecordFileTest, WriteBackGathersRunsOfConsecutiveRecords) {
  struct Case {
    std::vector<int32_t> written;  // in this order
    // The search for a run covers half the used slots. Ten slots give runs of up to five, so 1 to
    // 10 need two transfers; 4, 5, 6, 1, 2, 3 give runs of three, again two. Odd numbers have no
    // neighbour and go out one at a time.
    long transfers;
  } cases[] = {
      // 10 dirty slots: each write-back looks at used/2 = 5 slots.
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 2},
      {{1, 3, 5, 7, 9, 11, 13, 15, 17, 19}, 10},
      {{4, 5, 6, 1, 2, 3}, 2},
      {{9, 8, 7, 6, 5, 4}, 6},  // runs are followed upward only
      {{2, 3}, 2},              // a run buffer of fewer than 3 records is not worth it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written.size());
    Open(RecordFileImage(32, 12, 20, 0));
    ASSERT_TRUE(hostbbs::RecordFileLock(rf, 15));
    for (int32_t n : c.written) hostbbs::WriteRecord(rf, n, Filled(0x80 + n).data());
    // Counting starts after the records are in the cache, so the figure covers the unlock alone.
    platform::FileHooksForTest().writes = 0;
    hostbbs::RecordFileUnlock(rf);
    EXPECT_EQ(c.transfers, platform::FileHooksForTest().writes);
    // Unwritten records are compared too, because a run that wrongly bridged a gap would overwrite
    // the record between.
    for (int32_t n = 1; n <= 20; ++n) {
      bool w = std::find(c.written.begin(), c.written.end(), n) != c.written.end();
      EXPECT_EQ(Str(Filled(static_cast<uint8_t>(w ? 0x80 + n : n))), DiskRecord(n)) << n;
    }
    hostbbs::RecordFileClose(rf);
  }
}

TEST_F(RecordFileTest, AFullCacheWritesItsVictimBackBeforeReusingIt) {
  // A slot costs the 32 record bytes plus 5 more, so this leaves room for exactly five slots.
  platform::SetFreeMemoryForTest(hostbbs::kMemoryKeptFree + 5 * (32 + 5));
  Open(RecordFileImage(32, 12, 20, 0));
  ASSERT_TRUE(hostbbs::RecordFileLock(rf, 15));
  ASSERT_EQ(5, hostbbs::CacheCapacity(rf));
  for (int32_t n = 1; n <= 5; ++n) hostbbs::WriteRecord(rf, n, Filled(0x80 + n).data());
  EXPECT_EQ(Str(Filled(1)), DiskRecord(1));
  // The sixth record finds no free slot. Record 1 has to reach the disk before its slot is reused,
  // or its change would be lost; record 12 itself then waits for the unlock.
  hostbbs::WriteRecord(rf, 12, Filled(0x8C).data());  // evicts slot 1
  EXPECT_EQ(Str(Filled(0x81)), DiskRecord(1));
  EXPECT_EQ(Str(Filled(12)), DiskRecord(12));
  hostbbs::RecordFileUnlock(rf);
  for (int32_t n : {1, 2, 3, 4, 5, 12}) EXPECT_EQ(Str(Filled(0x80 + n)), DiskRecord(n)) << n;
}

TEST_F(RecordFileTest, CacheCapacityFollowsMemoryAndItsLimits) {
  struct Case {
    uint16_t record_size;
    int16_t requested;
    int64_t free_memory;  // -1: the machine's
    // Slots granted: the request, cut down to what free memory and the 65000-byte limit allow, and
    // 0 if that leaves fewer than five. For 10000-byte records, 65000 / 10005 gives 6; seven times
    // 37 bytes gives 7, and four times 37 gives none.
    int16_t capacity;
  } cases[] = {
      {256, 15, -1, 15},
      {10000, 15, -1, 6},  // 65000 bytes at most
      {32, 15, hostbbs::kMemoryKeptFree + 7 * 37, 7},
      {32, 15, hostbbs::kMemoryKeptFree + 4 * 37, 0},  // under 5 slots: no cache
      {32, 4, -1, 0},
      {32, 0, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.record_size << " " << c.requested << " " << c.free_memory);
    platform::SetFreeMemoryForTest(c.free_memory < 0 ? std::nullopt
                                                     : std::optional<int64_t>(c.free_memory));
    Open(RecordFileImage(c.record_size, 12, 2, 0));
    ASSERT_TRUE(hostbbs::RecordFileLock(rf, c.requested));
    EXPECT_EQ(c.capacity, hostbbs::CacheCapacity(rf));
    hostbbs::RecordFileClose(rf);
  }
}

TEST_F(RecordFileTest, WithoutACacheWritesGoStraightToTheFile) {
  platform::SetFreeMemoryForTest(hostbbs::kMemoryKeptFree + 4 * 37);
  Open(RecordFileImage(32, 12, 4, 0));
  ASSERT_TRUE(hostbbs::RecordFileLock(rf, 15));
  hostbbs::WriteRecord(rf, 2, Filled(0x22).data());
  // The file is still locked here, so the record can't have been brought to the disk by an unlock.
  EXPECT_EQ(Str(Filled(0x22)), DiskRecord(2));
}

TEST_F(RecordFileTest, DamagedHeadersAreRefused) {
  struct Case {
    const char* what;
    uint16_t record_size;
    int32_t data_offset;
    int32_t records;
    // The owner's limit for the record size. A record must also hold the two mark bytes and the
    // four-byte link, which makes 6 the smallest size and 5 too small.
    uint16_t owner_limit;
  } cases[] = {
      {"record size 0", 0, 12, 2, 0},
      {"record size too small for a free mark", 5, 12, 2, 0},
      {"record size above the owner's buffer", 300, 12, 2, 256},
      {"data offset inside the header", 16, 8, 2, 0},
      {"data offset negative", 16, -40, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lines.clear();
    std::vector<uint8_t> img = RecordFileImage(16, 12, c.records, 0);
    // The image is built with sound values and then patched, low byte first: the record size at
    // bytes 2 and 3, the data offset at bytes 4 to 7.
    img[2] = static_cast<uint8_t>(c.record_size);
    img[3] = static_cast<uint8_t>(c.record_size >> 8);
    for (int i = 0; i < 4; ++i) img[4 + i] = static_cast<uint8_t>(c.data_offset >> (8 * i));
    Put("BAD.SL2", img);
    hostbbs::RecordFile bad;
    bad.path = File("BAD.SL2");
    bad.max_record_size = c.owner_limit;
    EXPECT_FALSE(hostbbs::RecordFileOpen(bad));
    EXPECT_FALSE(bad.open);
    EXPECT_EQ(platform::kDosReadPastEnd, hostbbs::SharedFiles().LastIoResult);
    EXPECT_EQ(std::vector<std::string>{"Damaged header on file " + bad.path}, lines);
    // A refused file is left as it was found, with no attempt to repair its header.
    EXPECT_EQ(std::string(img.begin(), img.end()), Bytes("BAD.SL2"));
  }
  // A data offset past the end of the file.
  lines.clear();
  std::vector<uint8_t> img = RecordFileImage(16, 12, 0, 0);
  // The file is just its 12-byte header, so a data offset of 200 lies beyond its end.
  img[4] = 200;
  Put("BAD.SL2", img);
  hostbbs::RecordFile bad;
  bad.path = File("BAD.SL2");
  EXPECT_FALSE(hostbbs::RecordFileOpen(bad));
  // A missing file: no message, the open's code kept.
  lines.clear();
  bad.path = File("NONE.SL2");
  EXPECT_FALSE(hostbbs::RecordFileOpen(bad));
  // A missing file is an ordinary result that the caller reads from LastIoResult, unlike a damaged
  // header, which is also reported in a line.
  EXPECT_EQ(platform::kDosFileNotFound, hostbbs::SharedFiles().LastIoResult);
  EXPECT_TRUE(lines.empty());
}

TEST_F(RecordFileTest, ASizeThatCannotBeHadEndsAsAReadInsteadOfGrowingOverRecords) {
  Open(RecordFileImage(16, 12, 4, 0));
  const std::string before = Disk();
  ASSERT_TRUE(hostbbs::RecordFileLock(rf, 0));
  // Fails the size query alone. The file has no free record, so the allocation needs the size to
  // know where to grow; taking the failure for an empty file would lay the new records over the
  // four live ones.
  platform::FileHooksForTest().fail = [](platform::FileOp op, const std::string&) {
    return op == platform::FileOp::kSize ? platform::kDosDiskReadError : 0;
  };
  EXPECT_EQ(2, EndCode([&] { hostbbs::AllocateRecord(rf); }));
  platform::FileHooksForTest().fail = nullptr;
  EXPECT_EQ(std::vector<std::string>{"READ Error 154 on file " + rf.path}, lines);
  EXPECT_EQ(platform::kDosDiskReadError, hostbbs::SharedFiles().LastIoResult);
  // Closing before the comparison makes sure that nothing was left waiting to be written.
  hostbbs::RecordFileClose(rf);
  EXPECT_EQ(before, Disk());
}

TEST_F(RecordFileTest, AFileShorterThanItsHeaderIsAReadError) {
  // Five bytes, where the header needs 12. This ends the program through the read error and does
  // not return false as a damaged header does.
  Put("SHORT.SL2", {0, 0, 16, 0, 12});
  hostbbs::RecordFile s;
  s.path = File("SHORT.SL2");
  EXPECT_EQ(2, EndCode([&] { hostbbs::RecordFileOpen(s); }));
  EXPECT_EQ(std::vector<std::string>{"READ Error 100 on file " + s.path}, lines);
  // This handle is local, so the fixture's tear-down doesn't close it.
  hostbbs::RecordFileClose(s);
}

TEST_F(RecordFileTest, ADamagedFreeChainIsReportedNotFollowed) {
  struct Case {
    const char* what;
    // The head is checked before use: 99 is past the three records, -3 is below 1, and record 2
    // starts with its fill byte 2 where a free record has FF.
    int32_t free_head;
    int32_t record2_next;  // mark of record 2 when free_head is 2
    bool record2_free;
  } cases[] = {
      {"head past the end", 99, 0, false},
      {"head negative", -3, 0, false},
      {"head names a live record", 2, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lines.clear();
    std::vector<uint8_t> img = RecordFileImage(16, 12, 3, c.free_head);
    Open(img);
    const std::string before = Disk();
    ASSERT_TRUE(hostbbs::RecordFileLock(rf, 10));
    EXPECT_EQ(2, EndCode([&] { hostbbs::AllocateRecord(rf); }));
    EXPECT_EQ(std::vector<std::string>{"READ Error 100 on file " + rf.path}, lines);
    hostbbs::RecordFileClose(rf);
    // Checked after the close, so a wrong head or record still held in memory would show up here.
    EXPECT_EQ(before, Disk());
  }
}

TEST_F(RecordFileTest, AFreeChainThatLoopsStopsAtTheRecordAlreadyHandedOut) {
  // Record 2 is free and names itself as the next free record.
  std::vector<uint8_t> img = RecordFileImage(16, 12, 3, 2);
  // Record 2 starts at byte 12 + 16 = 28. It gets the free mark and, low byte first, a link to
  // itself.
  img[12 + 16] = 0xFF;
  img[12 + 16 + 1] = 0;
  img[12 + 16 + 2] = 2;
  std::memset(&img[12 + 16 + 3], 0, 3);
  Open(img);
  ASSERT_TRUE(hostbbs::RecordFileLock(rf, 10));
  // The first allocation is valid, but the link it follows makes record 2 the head again.
  ASSERT_EQ(2, hostbbs::AllocateRecord(rf));
  std::vector<uint8_t> live = Filled(0);
  live[5] = 0x55;
  // Writing live contents replaces the free mark, and that is what lets the next allocation notice
  // the loop.
  hostbbs::WriteRecord(rf, 2, live.data());
  EXPECT_EQ(2, EndCode([&] { hostbbs::AllocateRecord(rf); }));
  EXPECT_EQ(std::vector<std::string>{"READ Error 100 on file " + rf.path}, lines);
  hostbbs::RecordFileClose(rf);
  EXPECT_EQ(Str(live), DiskRecord(2));  // the live record was not handed out again
  EXPECT_EQ(Str(Filled(3)), DiskRecord(3));
}

TEST_F(RecordFileTest, RecordNumbersBelowOneAreDamagedLinks) {
  Open(RecordFileImage(16, 12, 3, 0));
  const std::string before = Disk();
  std::vector<uint8_t> buf(16, 0x11);
  // Record 0 would work out to position 12 - 16 = -4, so numbers below 1 have to be stopped before
  // any file access. A bad read gives error 100 and a bad write 101.
  EXPECT_EQ(2, EndCode([&] { hostbbs::ReadRecord(rf, 0, buf.data()); }));
  EXPECT_EQ(2, EndCode([&] { hostbbs::WriteRecord(rf, -1, buf.data()); }));
  EXPECT_EQ((std::vector<std::string>{"READ Error 100 on file " + rf.path,
                                      "WRITE Error 101 on file " + rf.path}),
            lines);
  EXPECT_EQ(before, Disk());
}

// The areas before record 1: under the lock a write waits there (a read sees it), and
// the waiting areas go to the disk in the order they were declared, not written,
// ahead of the records at the unlock or the release; closing forgets them. Without a
// lock a write goes to the disk at once.
TEST_F(RecordFileTest, AreasWaitUnderTheLockAndReachTheDiskInTheDeclaredOrder) {
  enum End { kUnlock, kRelease, kWrittenEarly, kClosed };
  for (End end : {kUnlock, kRelease, kWrittenEarly, kClosed}) {
    SCOPED_TRACE(end);
    Open(RecordFileImage(16, 40, 2, 0));
    // The area at 28 is declared first although it lies later in the file and is written second
    // below. The order on disk can then be explained neither by position nor by the order of the
    // writes.
    hostbbs::DeclareArea(rf, 28, 12);
    hostbbs::DeclareArea(rf, 12, 16);
    const std::string before = Disk();
    std::string first = before, both = before;
    first.replace(30, 4, "bbbb");
    both.replace(30, 4, "bbbb");
    both.replace(12, 16, std::string(16, 'a'));
    const std::string record(16, '\x11');
    // The disk as each write found it: the order the writes came in.
    std::vector<std::string> at_write;
    platform::FileHooksForTest().fail = [&](platform::FileOp op, const std::string&) {
      // The hook runs before the write takes place, so each entry shows the disk without that
      // write.
      if (op == platform::FileOp::kWrite) at_write.push_back(Disk());
      return 0;
    };
    ASSERT_TRUE(end == kRelease ? hostbbs::HoldHeader(rf, 10) : hostbbs::RecordFileLock(rf, 10));
    hostbbs::WriteArea(rf, 12, std::string(16, 'a').data(), 16);
    // Starts two bytes into the area at 28, showing that part of an area can be written.
    hostbbs::WriteArea(rf, 30, "xxxx", 4);
    hostbbs::WriteArea(rf, 30, "bbbb", 4);  // the same bytes again: one write
    hostbbs::WriteRecord(rf, 1, Filled(0x11).data());
    char seen[28];
    // Reads 28 bytes across both areas and must find the waiting bytes, while the file still has
    // the old ones.
    hostbbs::ReadArea(rf, 12, seen, sizeof seen);
    EXPECT_EQ(both.substr(12, 28), std::string(seen, sizeof seen));
    EXPECT_EQ(before, Disk());
    if (end == kWrittenEarly) {
      hostbbs::WriteWaitingAreas(rf);
      // The first write found the untouched file and the second found the change at 30, so the
      // area declared first went first.
      EXPECT_EQ((std::vector<std::string>{before, first}), at_write);
      EXPECT_EQ(both, Disk());
    }
    if (end == kClosed) {
      hostbbs::RecordFileClose(rf);
      // The waiting record is written by the close, but the bytes of the areas are dropped.
      EXPECT_EQ(before.substr(0, 40) + record, Disk().substr(0, 56));
    } else {
      if (end == kRelease) {
        hostbbs::ReleaseHeader(rf);
      } else {
        hostbbs::RecordFileUnlock(rf);
      }
      // The third write is the record's, and it found both areas in place. After an early write
      // the areas aren't written again, so that case also ends at three.
      EXPECT_EQ((std::vector<std::string>{before, first, both}), at_write);
      EXPECT_EQ(both.substr(0, 40) + record, Disk().substr(0, 56));
    }
    if (end != kClosed) {
      at_write.clear();
      hostbbs::WriteArea(rf, 12, "cc", 2);  // unlocked: at once
      EXPECT_EQ(1u, at_write.size());
      EXPECT_EQ("cc", Disk().substr(12, 2));
    }
    platform::FileHooksForTest().fail = nullptr;
    hostbbs::RecordFileClose(rf);
  }
}

}  // namespace
