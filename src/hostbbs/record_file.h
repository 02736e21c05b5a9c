// Record files: a 12-byte header, then numbered fixed-size records, shared with the
// host BBS and the other nodes.
//
// Header (little-endian): 0 reserved (carried through), 2 RecordSize (u16),
// 4 DataOffset (i32, position of record 1), 8 FreeHead (i32, first free record).
// A free record starts with the FreeMark 0xFF 0x00 <next free, i32>.
//
// Whoever changes a file holds RecordFileLock (or HoldHeader) for the whole change.
// While locked, the file has a write-back cache of whole records: reads fill it with
// read-ahead, writes stay in it until they are evicted or the last unlock. Nobody
// else changes the file meanwhile, so the header copy read first under the lock
// stays the file's: it is written back at the last ReleaseHeader or, without a held
// header, at the last unlock. Records added by growth are written at once and synced
// just before the header that names them is written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos_file.h"

namespace hostbbs {

constexpr int32_t kRecordFileHeaderSize = 12;
constexpr int64_t kMemoryKeptFree = 17408;
constexpr int kMaxCacheBytes = 65000;
constexpr int kReadAheadBytes = 1024;
constexpr int kMinCacheSlots = 5;

struct CacheSlot {
  int32_t record = 0;
  bool dirty = false;
};

struct RecordFile {
  platform::DosFile file;
  std::string path;              // assigned by the owner before RecordFileOpen
  uint16_t max_record_size = 0;  // the owner's record buffer; 0 = no limit
  uint16_t min_record_size = 0;  // the owner's last field must fit
  bool open = false;
  int16_t lock_depth = 0;
  uint16_t record_size = 0;
  int32_t data_offset = 0;
  uint8_t header[kRecordFileHeaderSize] = {};
  int16_t hold_depth = 0;
  bool header_changed = false;
  bool header_current = false;  // under the lock: the copy is what the file holds
  bool size_refreshed = false;
  bool growth_unsynced = false;  // records added by growth wait for their sync
  // Under the lock: records the file surely holds (it cannot shrink meanwhile), the
  // free records the last growth wrote that are still untouched and unallocated
  // (grown_next .. grown_last, chained in ascending order, the last to grown_tail),
  // and the machine's free memory as asked when the lock was taken.
  int32_t known_records = 0;
  int32_t grown_next = 0;
  int32_t grown_last = 0;
  int32_t grown_tail = 0;
  int64_t machine_free = 0;
  int16_t cache_capacity = 0;
  int16_t cache_used = 0;
  int16_t next_victim = 1;
  std::vector<CacheSlot> slots;
  std::vector<uint8_t> slot_data;
};

void RecordFileInit(RecordFile& rf);
// Opens the existing file at rf.path and reads its header. False when the open fails
// (the code stays in LastIoResult) or when the header cannot describe this file: a
// record size below 6, below the owner's layout or above its buffer, a data offset inside the
// header or past the end of the file (LastIoResult 100, the corrupt-file code).
bool RecordFileOpen(RecordFile& rf);
void RecordFileClose(RecordFile& rf);

// Nested whole-file lock; the first level takes the region lock and sets up a cache
// of up to `cache_records` records. False (after a "LOCK" line) when it cannot.
bool RecordFileLock(RecordFile& rf, int16_t cache_records);
void RecordFileUnlock(RecordFile& rf);

// Locks and keeps the header in memory until the last ReleaseHeader writes it.
bool HoldHeader(RecordFile& rf, int16_t cache_records);
void ReleaseHeader(RecordFile& rf);
void ReadHeader(RecordFile& rf);
void WriteHeader(RecordFile& rf);
// Writes a header copy that has changed now, ahead of the release (syncing first the
// records a growth added, which it names).
void FlushHeader(RecordFile& rf);

int32_t FreeHead(const RecordFile& rf);
void SetFreeHead(RecordFile& rf, int32_t record);

int32_t RecordPosition(const RecordFile& rf, int32_t n);
// Whole records the file holds now (never negative).
int32_t RecordCount(RecordFile& rf);

// Whole records of the file's record size. Record numbers below 1 are a damaged
// link: a "READ" or "WRITE" report for code 100 or 101, which ends the program.
void ReadRecord(RecordFile& rf, int32_t n, void* buffer);
void WriteRecord(RecordFile& rf, int32_t n, const void* buffer);
void ReadRecordMark(RecordFile& rf, int32_t n, uint8_t mark[6]);
// Bytes [offset, offset + count) of record n, from the cache when it holds the record,
// else from the file without filling the cache: a walk along links that jump through
// the file gains nothing from reading ahead.
void ReadRecordPart(RecordFile& rf, int32_t n, int offset, int count, void* buffer);

// Under a lock only. A free chain that leads outside the file or into a record that
// is not marked free is reported as a "READ" error 100 rather than followed.
int32_t AllocateRecord(RecordFile& rf);
int32_t NextRecordNumber(RecordFile& rf);
void GrowFile(RecordFile& rf, int32_t count);

}  // namespace hostbbs
