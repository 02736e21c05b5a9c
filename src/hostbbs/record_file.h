// Record files: a 12-byte header, then numbered fixed-size records, shared with the
// host BBS and the other nodes.
//
// Header (little-endian): 0 reserved (carried through), 2 RecordSize (u16),
// 4 DataOffset (i32, position of record 1), 8 FreeHead (i32, first free record).
// A free record starts with the FreeMark 0xFF 0x00 <next free, i32>. Between the
// header and record 1 an owner may keep areas of its own (a tree header, a message
// base's info block and hash tables): they are read and written here too, so that one
// place decides when each byte of the file reaches the disk.
//
// Whoever changes a file holds RecordFileLock (or HoldHeader) for the whole change.
// While locked, the file has a write-back cache of whole records: reads fill it with
// read-ahead, writes stay in it until they are evicted or the last unlock. Nobody
// else changes the file meanwhile, so the header copy read first under the lock
// stays the file's: it is written back at the last ReleaseHeader or, without a held
// header, at the last unlock. Records added by growth are written at once and synced
// just before the header that names them is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos_file.h"

namespace hostbbs {

constexpr int32_t kRecordFileHeaderSize = 12;
// Header offsets.
constexpr int kRfRecordSize = 2;  // u16
constexpr int kRfDataOffset = 4;  // i32
constexpr int kRfFreeHead = 8;    // i32
// A free record: kFreeMark, 0x00, the next free record (i32) at kFreeNext.
constexpr uint8_t kFreeMark = 0xFF;
constexpr int kFreeNext = 2;
constexpr int kFreeMarkSize = 6;
constexpr int64_t kMemoryKeptFree = 17408;
constexpr int kMaxCacheBytes = 65000;
constexpr int kReadAheadBytes = 1024;
constexpr int kMinCacheSlots = 5;

// The lock levels, what the header copy and the file are known to hold under the lock,
// and the write-back cache. Only record_file.cc looks inside: the order in which
// cached records and the header reach the disk is decided there and nowhere else.
struct RecordFileState;

struct RecordFile {
  RecordFile();
  ~RecordFile();
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  std::string path;              // assigned by the owner before RecordFileOpen
  uint16_t max_record_size = 0;  // the owner's record buffer; 0 = no limit
  uint16_t min_record_size = 0;  // the owner's last field must fit
  bool open = false;
  uint16_t record_size = 0;
  int32_t data_offset = 0;
  uint8_t header[kRecordFileHeaderSize] = {};
  std::unique_ptr<RecordFileState> state;

 private:
  // Every transfer goes through record_file.cc, which alone knows what waits to be
  // written and in what order.
  friend struct RecordFileState;
  platform::DosFile file;
};

void RecordFileInit(RecordFile& rf);
// Opens the existing file at rf.path and reads its header. False when the open fails
// (the code stays in LastIoResult) or when the header cannot describe this file: a
// record size below 6, below the owner's layout or above its buffer, a data offset inside the
// header or past the end of the file (LastIoResult 100, the corrupt-file code).
bool RecordFileOpen(RecordFile& rf);
void RecordFileClose(RecordFile& rf);
// The file's size in bytes now (a size that cannot be had fails as a read does), its
// DOS time stamp (0 or the error code), and a commit of what was written to it.
int64_t RecordFileSize(RecordFile& rf);
int RecordFileTime(RecordFile& rf, uint32_t& dos_time);
void CommitRecordFile(RecordFile& rf);

// Nested whole-file lock; the first level takes the region lock and sets up a cache
// of up to `cache_records` records. False (after a "LOCK" line) when it cannot.
bool RecordFileLock(RecordFile& rf, int16_t cache_records);
void RecordFileUnlock(RecordFile& rf);

// The file is locked at some level; at its outermost level only (the next unlock is
// the one that writes what the cache holds and lets go of the region lock).
bool IsLocked(const RecordFile& rf);
bool IsOutermostLock(const RecordFile& rf);
// Lets go of every lock level at once, held headers included, as closing does: what
// still waits in the cache is written, a held header copy and waiting areas are not.
void UnlockAll(RecordFile& rf);

// One lock level (or, with kHoldHeader, one held header level) for a scope: taken by
// the constructor, let go of on every way out of the scope but a program end, which
// leaves what waits to the closing exit step, as an unguarded lock does.
enum class LockKind { kRecords, kHoldHeader };
class RecordFileLocked {
 public:
  RecordFileLocked(RecordFile& rf, int16_t cache_records, LockKind kind = LockKind::kRecords);
  ~RecordFileLocked() noexcept(false);  // the unlock's writes may end the program
  RecordFileLocked(const RecordFileLocked&) = delete;
  RecordFileLocked& operator=(const RecordFileLocked&) = delete;
  // False when the lock could not be had (then the destructor lets go of nothing).
  explicit operator bool() const { return locked_; }

 private:
  RecordFile& rf_;
  LockKind kind_;
  bool locked_;
  int unwinding_;  // exceptions already in flight when the lock was taken
};

// Locks and keeps the header in memory until the last ReleaseHeader writes it.
bool HoldHeader(RecordFile& rf, int16_t cache_records);
void ReleaseHeader(RecordFile& rf);
void ReadHeader(RecordFile& rf);
void WriteHeader(RecordFile& rf);
// Writes a header copy that has changed now, ahead of the release (syncing first the
// records a growth added, which it names).
void FlushHeader(RecordFile& rf);

// Areas between the header and record 1, at file positions. Unlocked, a read or write
// goes to the file at once. Under the lock a write waits, and a read sees the waiting
// writes; the waiting areas reach the disk in the order their owner declared the
// areas (writes to no declared area after them), the writes to one area in the order
// they were first made: at WriteWaitingAreas, or else at the release of the held
// header level or the unlock that ends the lock, ahead of the header copy and the
// records still waiting then.
//
// Declared once the file is open (an open forgets the declarations); HoldArea, under
// the lock, keeps a declared area whole in memory (its reads and writes go to the
// copy), and writing the waiting areas writes it whole and lets go of the copy.
void DeclareArea(RecordFile& rf, int32_t position, int32_t size);
void HoldArea(RecordFile& rf, int32_t position);
bool IsAreaHeld(const RecordFile& rf, int32_t position);
void ReadArea(RecordFile& rf, int32_t position, void* buffer, size_t count);
void WriteArea(RecordFile& rf, int32_t position, const void* buffer, size_t count);
void WriteWaitingAreas(RecordFile& rf);

int32_t FreeHead(const RecordFile& rf);
void SetFreeHead(RecordFile& rf, int32_t record);

int32_t RecordPosition(const RecordFile& rf, int32_t n);
// Whole records the file holds now (never negative).
int32_t RecordCount(RecordFile& rf);

// Whole records of the file's record size. Record numbers below 1 are a damaged
// link: a "READ" or "WRITE" report for code 100 or 101, which ends the program.
void ReadRecord(RecordFile& rf, int32_t n, void* buffer);
void WriteRecord(RecordFile& rf, int32_t n, const void* buffer);
void ReadRecordMark(RecordFile& rf, int32_t n, uint8_t mark[kFreeMarkSize]);
// Bytes [offset, offset + count) of record n, from the cache when it holds the record,
// else from the file without filling the cache: a walk along links that jump through
// the file gains nothing from reading ahead.
void ReadRecordPart(RecordFile& rf, int32_t n, int offset, int count, void* buffer);

// Under a lock: writes now what waits to be written, in this order: the header copy
// when it has changed (syncing first the records a growth added), the waiting records
// of `first` in the order given, then every other waiting record in ascending record
// order, each in a write of its own. The unlock then has none of it left to write.
void WriteWaitingInOrder(RecordFile& rf, const std::vector<int32_t>& first);
// Forgets every write still waiting in the cache, the header copy and the areas (held
// copies included) after a failed write, so that the unlock and the close write
// nothing more.
void DropWaitingWrites(RecordFile& rf);
// The cache the outermost lock set up: records it can hold, records it holds now.
int16_t CacheCapacity(const RecordFile& rf);
int16_t CachedRecordCount(const RecordFile& rf);
// Nesting level of the lock, 0 when unlocked.
int16_t LockDepth(const RecordFile& rf);

// Under a lock only. A free chain that leads outside the file or into a record that
// is not marked free is reported as a "READ" error 100 rather than followed.
int32_t AllocateRecord(RecordFile& rf);
// Whether the first `need` links of the free chain lead to free records of the file
// (after them the file grows, which needs no link): what `need` allocations would
// follow. Reads only.
bool FreeChainHolds(RecordFile& rf, int32_t need);
int32_t NextRecordNumber(RecordFile& rf);

// The whole file as this process sees it now, or its first `prefix` bytes: the bytes
// on disk with, under a lock, the header copy, the waiting areas (those that lie
// wholly before record 1 and within the image) and the cached records over them (what
// the unlock would write). Reads only; a read that keeps failing ends the program as
// any read does.
std::vector<uint8_t> ReadFileImage(RecordFile& rf, size_t prefix = SIZE_MAX);

}  // namespace hostbbs
