#include "hostbbs/record_file.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "hostbbs/host_memory.h"
#include "hostbbs/shared_file.h"
#include "platform/bytes.h"
#include "platform/dos_error.h"

namespace hostbbs {

struct CacheSlot {
  int32_t record = 0;
  bool dirty = false;
};

// An area the owner declared, with its copy while held.
struct Area {
  int32_t position = 0;
  int32_t size = 0;
  std::vector<uint8_t> held;
};

// A write that waits, to the declared area `area` (areas.size(): to none).
struct AreaWrite {
  size_t area = 0;
  int32_t position = 0;
  std::vector<uint8_t> bytes;
};

struct RecordFileState {
  int16_t lock_depth = 0;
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
  // The owner's areas before record 1 in the order they reach the disk, and the area
  // writes that wait, in the order they were first made.
  std::vector<Area> areas;
  std::vector<AreaWrite> area_writes;

  static platform::DosFile& FileOf(RecordFile& rf) { return rf.file; }
};

RecordFile::RecordFile() : state(std::make_unique<RecordFileState>()) {}
RecordFile::~RecordFile() = default;

namespace {

platform::DosFile& File(RecordFile& rf) { return RecordFileState::FileOf(rf); }

constexpr int kSlotTableEntryBytes = 5;  // record number and dirty flag, as sized
constexpr uint16_t kMinRecordSize = 6;   // a FreeMark must fit

uint8_t* SlotBytes(RecordFile& rf, int s) {
  return rf.state->slot_data.data() + static_cast<size_t>(s - 1) * rf.record_size;
}

int64_t CacheBytes(const RecordFile& rf) {
  return static_cast<int64_t>(rf.state->cache_capacity) * (rf.record_size + kSlotTableEntryBytes);
}

int FindSlot(const RecordFile& rf, int32_t n) {
  for (int s = 1; s <= rf.state->cache_used; ++s) {
    if (rf.state->slots[s - 1].record == n) return s;
  }
  return 0;
}

// Free memory as it stands now, from the figure asked when the lock was taken: the
// machine is asked once per lock, not at every transfer.
int64_t Avail(const RecordFile& rf) { return MemAvailGiven(rf.state->machine_free); }

void SetUpCache(RecordFile& rf, int16_t requested) {
  const int64_t per_slot = rf.record_size + kSlotTableEntryBytes;
  int64_t cap = requested;
  cap = std::min(cap, std::min<int64_t>(kMaxCacheBytes, Avail(rf)) / per_slot);
  cap = std::min(cap, (Avail(rf) - kMemoryKeptFree) / per_slot);
  rf.state->cache_used = 0;
  rf.state->next_victim = 1;
  if (cap < kMinCacheSlots) {
    rf.state->cache_capacity = 0;
    return;
  }
  rf.state->cache_capacity = static_cast<int16_t>(cap);
  rf.state->slots.assign(static_cast<size_t>(cap), CacheSlot{});
  rf.state->slot_data.assign(static_cast<size_t>(cap) * rf.record_size, 0);
  NoteAllocated(CacheBytes(rf));
}

void FreeCache(RecordFile& rf) {
  if (rf.state->cache_capacity > 0) NoteFreed(CacheBytes(rf));
  rf.state->slots.clear();
  rf.state->slots.shrink_to_fit();
  rf.state->slot_data.clear();
  rf.state->slot_data.shrink_to_fit();
  rf.state->cache_capacity = 0;
  rf.state->cache_used = 0;
  rf.state->next_victim = 1;
}

// Writes slot s back, together with the dirty slots after it (in slot order) that
// continue its run of record numbers, in one transfer.
void WriteBack(RecordFile& rf, int s) {
  if (rf.state->cache_capacity == 0) return;
  const int rs = rf.record_size;
  const int h = rf.state->cache_used / 2;
  int64_t b = std::min<int64_t>(h, Avail(rf) / rs);
  std::vector<uint8_t> run;
  if (b > 2) {
    run.resize(static_cast<size_t>(b) * rs);
  } else {
    b = 0;
  }
  int32_t expected = rf.state->slots[s - 1].record - 1;
  int32_t first = 0;
  int64_t j = 0;
  int looked = 0;
  int idx = s;
  do {
    CacheSlot& slot = rf.state->slots[idx - 1];
    if (slot.dirty) {
      if (b > 0 && slot.record == expected + 1) {
        slot.dirty = false;
        std::memcpy(run.data() + j * rs, SlotBytes(rf, idx), rs);
        if (j == 0) first = slot.record;
        expected = slot.record;
        ++j;
      } else if (looked == 0) {
        slot.dirty = false;
        SharedWriteAt(File(rf), SlotBytes(rf, idx), RecordPosition(rf, slot.record), rs);
      }
    }
    ++looked;
    if (++idx > rf.state->cache_used) idx = 1;
  } while (looked < h && j < b);
  if (j > 0) {
    SharedWriteAt(File(rf), run.data(), RecordPosition(rf, first), static_cast<size_t>(j) * rs);
  }
}

void PutInCache(RecordFile& rf, int32_t n, const uint8_t* bytes, bool dirty) {
  int s;
  if (rf.state->cache_used < rf.state->cache_capacity) {
    s = ++rf.state->cache_used;
  } else {
    s = rf.state->next_victim;
    if (rf.state->slots[s - 1].dirty) WriteBack(rf, s);
    if (++rf.state->next_victim > rf.state->cache_used) rf.state->next_victim = 1;
  }
  rf.state->slots[s - 1] = CacheSlot{n, dirty};
  std::memcpy(SlotBytes(rf, s), bytes, rf.record_size);
}

void FlushCache(RecordFile& rf) {
  for (int s = 1; s <= rf.state->cache_used; ++s) {
    if (rf.state->slots[s - 1].dirty) WriteBack(rf, s);
  }
}

void EnsureSize(RecordFile& rf) {
  if (rf.state->lock_depth == 0 || !rf.state->size_refreshed) RefreshFileSize(File(rf));
  rf.state->size_refreshed = true;
}

[[noreturn]] void ReportCorrupt(RecordFile& rf, bool write) {
  TransferFailed(write, write ? platform::kDosDiskWriteError : platform::kDosReadPastEnd, rf.path);
}

// A size not known would put records over those that exist: it fails as a read does.
int64_t FileSizeNow(RecordFile& rf) { return SharedFileSize(File(rf)); }

// True when record n lies within the file. Under the lock the file only grows, so a
// count once seen answers without asking the file again.
bool InFile(RecordFile& rf, int32_t n) {
  if (n <= rf.state->known_records) return true;
  const int32_t count = RecordCount(rf);
  if (rf.state->lock_depth > 0) rf.state->known_records = count;
  return n <= count;
}

// Lets go of the held area copies and forgets the waiting area writes; with
// `declarations`, the areas themselves too.
void ForgetAreas(RecordFileState& st, bool declarations) {
  for (Area& a : st.areas) {
    if (a.held.empty()) continue;
    NoteFreed(a.size);
    a.held.clear();
    a.held.shrink_to_fit();
  }
  st.area_writes.clear();
  if (declarations) st.areas.clear();
}

// What a lock period learns about the file is forgotten when it ends.
void ForgetLockPeriod(RecordFile& rf) {
  rf.state->header_current = false;
  rf.state->known_records = 0;
  rf.state->grown_next = 0;
  rf.state->grown_last = 0;
  rf.state->grown_tail = 0;
}

}  // namespace

void RecordFileInit(RecordFile& rf) {
  if (File(rf).IsOpen()) (void)platform::FileClose(File(rf));  // forgotten with the rest
  FreeCache(rf);
  ForgetAreas(*rf.state, true);
  File(rf) = platform::DosFile{};
  rf.open = false;
  rf.state->lock_depth = 0;
  rf.record_size = 0;
  rf.data_offset = 0;
  rf.state->hold_depth = 0;
  rf.state->growth_unsynced = false;
  ForgetLockPeriod(rf);
}

bool RecordFileOpen(RecordFile& rf) {
  if (rf.open) RecordFileClose(rf);
  SharedFileState& s = SharedFiles();
  s.LastIoResult = SharedOpen(rf.path, File(rf));
  if (s.LastIoResult != 0) return false;
  rf.state->lock_depth = 0;
  rf.state->hold_depth = 0;
  rf.state->header_changed = false;
  rf.state->size_refreshed = false;
  rf.state->growth_unsynced = false;
  ForgetLockPeriod(rf);
  FreeCache(rf);
  ForgetAreas(*rf.state, true);
  rf.open = true;
  // Every user of a record file locks its header bytes and nothing else.
  File(rf).lockable_end = kRecordFileHeaderSize;
  SharedReadAt(File(rf), rf.header, 0, kRecordFileHeaderSize);
  rf.record_size = platform::GetU16(rf.header + kRfRecordSize);
  rf.data_offset = platform::GetI32(rf.header + kRfDataOffset);
  const bool bad_size = rf.record_size < kMinRecordSize || rf.record_size < rf.min_record_size ||
                        (rf.max_record_size != 0 && rf.record_size > rf.max_record_size);
  const bool bad_offset =
      rf.data_offset < kRecordFileHeaderSize || rf.data_offset > FileSizeNow(rf);
  if (bad_size || bad_offset) {
    // A header that cannot be this kind of file: refuse it rather than read records
    // through it or grow it over its own header.
    (void)platform::FileClose(File(rf));  // the damage is reported next
    rf.open = false;
    rf.record_size = 0;
    rf.data_offset = 0;
    s.LastIoResult = platform::kDosReadPastEnd;
    ReportDamagedFile("header", rf.path);
    return false;
  }
  return true;
}

void RecordFileClose(RecordFile& rf) {
  if (!rf.open) return;
  UnlockAll(rf);
  (void)platform::FileClose(File(rf));  // a close error is ignored: the writes were checked
  rf.open = false;
}

int64_t RecordFileSize(RecordFile& rf) { return FileSizeNow(rf); }
int RecordFileTime(RecordFile& rf, uint32_t& dos_time) {
  return platform::FileGetTime(File(rf), dos_time);
}
void CommitRecordFile(RecordFile& rf) { FlushFile(File(rf)); }

bool IsLocked(const RecordFile& rf) { return rf.state->lock_depth > 0; }
bool IsOutermostLock(const RecordFile& rf) { return rf.state->lock_depth == 1; }
int16_t LockDepth(const RecordFile& rf) { return rf.state->lock_depth; }

void UnlockAll(RecordFile& rf) {
  ForgetAreas(*rf.state, false);
  if (rf.state->lock_depth > 0) {
    rf.state->lock_depth = 1;
    RecordFileUnlock(rf);
  }
  rf.state->hold_depth = 0;
}

bool RecordFileLock(RecordFile& rf, int16_t cache_records) {
  if (!rf.open) return false;
  if (rf.state->lock_depth > 0) {
    ++rf.state->lock_depth;
    return true;
  }
  int code = LockRegion(LockOp::kLock, File(rf), 0, kRecordFileHeaderSize);
  if (code != 0) {
    ReportFileError("LOCK", code, rf.path);
    return false;
  }
  rf.state->lock_depth = 1;
  rf.state->size_refreshed = false;
  ForgetLockPeriod(rf);
  rf.state->machine_free = MachineFreeMemory();
  SetUpCache(rf, cache_records);
  return true;
}

void RecordFileUnlock(RecordFile& rf) {
  if (rf.state->lock_depth <= 0) return;
  if (--rf.state->lock_depth > 0) return;
  rf.state->size_refreshed = false;
  WriteWaitingAreas(rf);
  // A held header is written by its release, not here.
  if (rf.state->hold_depth == 0) FlushHeader(rf);
  FlushCache(rf);
  FreeCache(rf);
  ForgetLockPeriod(rf);
  // Growth the header never came to name needs no sync.
  rf.state->growth_unsynced = false;
  int code = LockRegion(LockOp::kUnlock, File(rf), 0, kRecordFileHeaderSize);
  if (code != 0) ReportFileError("UNLOCK", code, rf.path);
}

RecordFileLocked::RecordFileLocked(RecordFile& rf, int16_t cache_records, LockKind kind)
    : rf_(rf),
      kind_(kind),
      locked_(kind == LockKind::kHoldHeader ? HoldHeader(rf, cache_records)
                                            : RecordFileLock(rf, cache_records)),
      unwinding_(std::uncaught_exceptions()) {}

RecordFileLocked::~RecordFileLocked() noexcept(false) {
  // A program end unwinding through here must not write what waits: the closing exit
  // step lets go of the lock.
  if (!locked_ || std::uncaught_exceptions() != unwinding_) return;
  if (kind_ == LockKind::kHoldHeader) {
    ReleaseHeader(rf_);
  } else {
    RecordFileUnlock(rf_);
  }
}

bool HoldHeader(RecordFile& rf, int16_t cache_records) {
  if (!RecordFileLock(rf, cache_records)) return false;
  ReadHeader(rf);
  ++rf.state->hold_depth;
  return true;
}

void ReleaseHeader(RecordFile& rf) {
  if (rf.state->hold_depth <= 0) return;
  // The areas go ahead of the header copy at the release that ends the lock.
  if (rf.state->lock_depth == 1) WriteWaitingAreas(rf);
  if (--rf.state->hold_depth == 0) FlushHeader(rf);
  RecordFileUnlock(rf);
}

void ReadHeader(RecordFile& rf) {
  if (rf.state->hold_depth > 0 || (rf.state->lock_depth > 0 && rf.state->header_current)) return;
  SharedReadAt(File(rf), rf.header, 0, kRecordFileHeaderSize);
  if (rf.state->lock_depth > 0) rf.state->header_current = true;
}

void WriteHeader(RecordFile& rf) {
  if (rf.state->lock_depth > 0) {
    rf.state->header_changed = true;
    rf.state->header_current = true;
    return;
  }
  if (RecordFileLocked locked{rf, 0}) {
    rf.state->header_changed = true;
    rf.state->header_current = true;
  }
}

void FlushHeader(RecordFile& rf) {
  if (!rf.open || !rf.state->header_changed) return;
  // The free records the header names reach the disk before it does.
  if (rf.state->growth_unsynced) {
    FlushFile(File(rf));
    rf.state->growth_unsynced = false;
  }
  SharedWriteAt(File(rf), rf.header, 0, kRecordFileHeaderSize);
  rf.state->header_changed = false;
}

int32_t FreeHead(const RecordFile& rf) { return platform::GetI32(rf.header + kRfFreeHead); }
void SetFreeHead(RecordFile& rf, int32_t record) {
  platform::PutI32(rf.header + kRfFreeHead, record);
}

namespace {

// The declared area that holds [position, position + count), or areas.size().
size_t AreaOf(const RecordFileState& st, int32_t position, size_t count) {
  for (size_t i = 0; i < st.areas.size(); ++i) {
    const Area& a = st.areas[i];
    if (position >= a.position && static_cast<int64_t>(position) + static_cast<int64_t>(count) <=
                                      static_cast<int64_t>(a.position) + a.size) {
      return i;
    }
  }
  return st.areas.size();
}

Area* HeldAreaOf(RecordFileState& st, int32_t position, size_t count) {
  const size_t i = AreaOf(st, position, count);
  return i < st.areas.size() && !st.areas[i].held.empty() ? &st.areas[i] : nullptr;
}

// Copies the part of `w` that overlaps [position, position + count) into `out`.
void Overlay(const AreaWrite& w, int32_t position, size_t count, uint8_t* out) {
  const int64_t from = std::max<int64_t>(w.position, position);
  const int64_t to = std::min<int64_t>(static_cast<int64_t>(w.position) + w.bytes.size(),
                                       static_cast<int64_t>(position) + count);
  if (from >= to) return;
  std::memcpy(out + (from - position), w.bytes.data() + (from - w.position),
              static_cast<size_t>(to - from));
}

}  // namespace

void DeclareArea(RecordFile& rf, int32_t position, int32_t size) {
  rf.state->areas.push_back(Area{position, size, {}});
}

void HoldArea(RecordFile& rf, int32_t position) {
  RecordFileState& st = *rf.state;
  const size_t i = AreaOf(st, position, 1);
  if (st.lock_depth == 0 || i == st.areas.size() || !st.areas[i].held.empty()) return;
  Area& a = st.areas[i];
  std::vector<uint8_t> copy(static_cast<size_t>(a.size));
  ReadArea(rf, a.position, copy.data(), copy.size());
  // Writes that waited for this area now live in the copy.
  std::erase_if(st.area_writes, [i](const AreaWrite& w) { return w.area == i; });
  a.held = std::move(copy);
  NoteAllocated(a.size);
}

bool IsAreaHeld(const RecordFile& rf, int32_t position) {
  const RecordFileState& st = *rf.state;
  const size_t i = AreaOf(st, position, 1);
  return i < st.areas.size() && !st.areas[i].held.empty();
}

void ReadArea(RecordFile& rf, int32_t position, void* buffer, size_t count) {
  RecordFileState& st = *rf.state;
  auto* out = static_cast<uint8_t*>(buffer);
  if (Area* a = HeldAreaOf(st, position, count)) {
    std::memcpy(out, a->held.data() + (position - a->position), count);
    return;
  }
  // The last waiting write that covers all of it answers without asking the file;
  // the writes after it go over it, as they would on the disk.
  const auto covering =
      std::find_if(st.area_writes.rbegin(), st.area_writes.rend(), [&](const AreaWrite& w) {
        return w.position <= position && static_cast<int64_t>(w.position) + w.bytes.size() >=
                                             static_cast<int64_t>(position) + count;
      });
  auto next = st.area_writes.begin();
  if (covering != st.area_writes.rend()) {
    std::memcpy(out, covering->bytes.data() + (position - covering->position), count);
    next = covering.base();
  } else {
    SharedReadAt(File(rf), out, position, count);
  }
  for (; next != st.area_writes.end(); ++next) Overlay(*next, position, count, out);
}

void WriteArea(RecordFile& rf, int32_t position, const void* buffer, size_t count) {
  RecordFileState& st = *rf.state;
  if (st.lock_depth == 0) {
    SharedWriteAt(File(rf), buffer, position, count);
    return;
  }
  const auto* in = static_cast<const uint8_t*>(buffer);
  if (Area* a = HeldAreaOf(st, position, count)) {
    std::memcpy(a->held.data() + (position - a->position), in, count);
    return;
  }
  for (AreaWrite& w : st.area_writes) {
    if (w.position == position && w.bytes.size() == count) {
      std::memcpy(w.bytes.data(), in, count);
      return;
    }
  }
  st.area_writes.push_back(
      AreaWrite{AreaOf(st, position, count), position, std::vector<uint8_t>(in, in + count)});
}

void WriteWaitingAreas(RecordFile& rf) {
  RecordFileState& st = *rf.state;
  for (size_t i = 0; i <= st.areas.size(); ++i) {
    if (i < st.areas.size() && !st.areas[i].held.empty()) {
      const Area& a = st.areas[i];
      SharedWriteAt(File(rf), a.held.data(), a.position, a.held.size());
    }
    for (const AreaWrite& w : st.area_writes) {
      if (w.area == i) SharedWriteAt(File(rf), w.bytes.data(), w.position, w.bytes.size());
    }
  }
  ForgetAreas(*rf.state, false);
}

int32_t RecordPosition(const RecordFile& rf, int32_t n) {
  // 32-bit arithmetic, wrapping as it did on the PC; a wrapped position is negative
  // and reads as past the end.
  uint32_t pos =
      (static_cast<uint32_t>(n) - 1u) * rf.record_size + static_cast<uint32_t>(rf.data_offset);
  return static_cast<int32_t>(pos);
}

int32_t RecordCount(RecordFile& rf) {
  if (rf.record_size == 0) return 0;
  int64_t n = (FileSizeNow(rf) - rf.data_offset) / rf.record_size;
  if (n < 0) return 0;
  return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
}

void ReadRecord(RecordFile& rf, int32_t n, void* buffer) {
  if (n < 1) ReportCorrupt(rf, false);
  const int rs = rf.record_size;
  if (int s = FindSlot(rf, n)) {
    std::memcpy(buffer, SlotBytes(rf, s), rs);
    return;
  }
  if (rf.state->cache_capacity == 0) {
    SharedReadAt(File(rf), buffer, RecordPosition(rf, n), rs);
    return;
  }
  int64_t k = std::min<int64_t>(kReadAheadBytes / rs, rf.state->cache_capacity);
  if (!InFile(rf, static_cast<int32_t>(std::min<int64_t>(INT32_MAX, n + k - 1)))) {
    k = std::min<int64_t>(k, static_cast<int64_t>(rf.state->known_records) - n + 1);
  }
  k = std::min<int64_t>(k, Avail(rf) / (rs + 1));
  if (k <= 1) {
    SharedReadAt(File(rf), buffer, RecordPosition(rf, n), rs);
    PutInCache(rf, n, static_cast<const uint8_t*>(buffer), false);
    return;
  }
  std::vector<uint8_t> ahead(static_cast<size_t>(k) * rs);
  SharedReadAt(File(rf), ahead.data(), RecordPosition(rf, n), ahead.size());
  std::memcpy(buffer, ahead.data(), rs);
  std::vector<bool> cached(static_cast<size_t>(k), false);
  for (int64_t i = 1; i < k; ++i) cached[i] = FindSlot(rf, n + static_cast<int32_t>(i)) != 0;
  PutInCache(rf, n, ahead.data(), false);
  for (int64_t i = 1; i < k; ++i) {
    if (!cached[i]) PutInCache(rf, n + static_cast<int32_t>(i), ahead.data() + i * rs, false);
  }
}

void WriteRecord(RecordFile& rf, int32_t n, const void* buffer) {
  if (n < 1) ReportCorrupt(rf, true);
  // A grown free record written over no longer holds the mark growth gave it.
  if (n >= rf.state->grown_next && n <= rf.state->grown_last) rf.state->grown_last = 0;
  if (int s = FindSlot(rf, n)) {
    std::memcpy(SlotBytes(rf, s), buffer, rf.record_size);
    rf.state->slots[s - 1].dirty = true;
  } else if (rf.state->cache_capacity > 0) {
    PutInCache(rf, n, static_cast<const uint8_t*>(buffer), true);
  } else {
    SharedWriteAt(File(rf), buffer, RecordPosition(rf, n), rf.record_size);
  }
}

void ReadRecordMark(RecordFile& rf, int32_t n, uint8_t mark[kFreeMarkSize]) {
  if (n < 1) ReportCorrupt(rf, false);
  if (int s = FindSlot(rf, n)) {
    std::memcpy(mark, SlotBytes(rf, s), kFreeMarkSize);
    return;
  }
  SharedReadAt(File(rf), mark, RecordPosition(rf, n), kFreeMarkSize);
}

void ReadRecordPart(RecordFile& rf, int32_t n, int offset, int count, void* buffer) {
  if (n < 1) ReportCorrupt(rf, false);
  if (int s = FindSlot(rf, n)) {
    std::memcpy(buffer, SlotBytes(rf, s) + offset, static_cast<size_t>(count));
    return;
  }
  SharedReadAt(File(rf), buffer, static_cast<int32_t>(RecordPosition(rf, n) + offset),
               static_cast<size_t>(count));
}

namespace {
void GrowFile(RecordFile& rf, int32_t count) {
  if (count <= 0) return;
  const size_t rs = rf.record_size;
  std::vector<uint8_t> buf(static_cast<size_t>(count) * rs, 0);
  EnsureSize(rf);
  ReadHeader(rf);
  const int32_t c = RecordCount(rf);
  for (int32_t i = 1; i <= count; ++i) {
    uint8_t* rec = buf.data() + static_cast<size_t>(i - 1) * rs;
    rec[0] = kFreeMark;
    rec[1] = 0x00;
    platform::PutI32(rec + kFreeNext, i < count ? c + i + 1 : FreeHead(rf));
  }
  SharedWriteAt(File(rf), buf.data(), RecordPosition(rf, c + 1), buf.size());
  rf.state->growth_unsynced = true;
  if (rf.state->lock_depth > 0) {
    rf.state->known_records = c + count;
    rf.state->grown_next = c + 1;
    rf.state->grown_last = c + count;
    rf.state->grown_tail = FreeHead(rf);
  }
  SetFreeHead(rf, c + 1);
  WriteHeader(rf);
}
}  // namespace

namespace {

// The chain is followed only into a record of this file that says it is free: a
// damaged chain must not hand out a live record or one outside the file. True, with
// the link to the next free record, when `r` is such a record.
bool FreeLink(RecordFile& rf, int32_t r, int32_t& next) {
  if (r < 1 || !InFile(rf, r)) return false;
  uint8_t mark[kFreeMarkSize];
  ReadRecordMark(rf, r, mark);
  if (mark[0] != kFreeMark) return false;
  next = platform::GetI32(mark + kFreeNext);
  return true;
}

// The free record after r in the chain.
int32_t NextFree(RecordFile& rf, int32_t r) {
  if (r == rf.state->grown_next && r <= rf.state->grown_last) {
    // Its mark is the one growth wrote under this lock.
    ++rf.state->grown_next;
    return r < rf.state->grown_last ? r + 1 : rf.state->grown_tail;
  }
  int32_t next = 0;
  if (!FreeLink(rf, r, next)) ReportCorrupt(rf, false);
  return next;
}

}  // namespace

bool FreeChainHolds(RecordFile& rf, int32_t need) {
  ReadHeader(rf);
  int32_t r = FreeHead(rf);
  for (int32_t i = 0; i < need && r != 0; ++i) {
    if (!FreeLink(rf, r, r)) return false;
  }
  return true;
}

int32_t AllocateRecord(RecordFile& rf) {
  ReadHeader(rf);
  int32_t r = FreeHead(rf);
  if (r != 0) {
    SetFreeHead(rf, NextFree(rf, r));
    WriteHeader(rf);
  }
  if (FreeHead(rf) == 0) GrowFile(rf, kGrowStep);
  if (r == 0) {
    ReadHeader(rf);
    r = FreeHead(rf);
    if (r == rf.state->grown_next) ++rf.state->grown_next;
    SetFreeHead(rf, r + 1);
    WriteHeader(rf);
  }
  return r;
}

namespace {

// Writes cached record n now if it waits to be written.
void WriteCachedRecord(RecordFile& rf, int32_t n) {
  RecordFileState& st = *rf.state;
  for (int s = 1; s <= st.cache_used; ++s) {
    CacheSlot& slot = st.slots[s - 1];
    if (slot.record != n || !slot.dirty) continue;
    slot.dirty = false;
    SharedWriteAt(File(rf), SlotBytes(rf, s), RecordPosition(rf, n), rf.record_size);
    return;
  }
}

}  // namespace

void WriteWaitingInOrder(RecordFile& rf, const std::vector<int32_t>& first) {
  if (!rf.open) return;
  FlushHeader(rf);
  for (int32_t n : first) WriteCachedRecord(rf, n);
  std::vector<int32_t> dirty;
  for (int s = 1; s <= rf.state->cache_used; ++s) {
    if (rf.state->slots[s - 1].dirty) dirty.push_back(rf.state->slots[s - 1].record);
  }
  std::sort(dirty.begin(), dirty.end());
  for (int32_t n : dirty) WriteCachedRecord(rf, n);
}

void DropWaitingWrites(RecordFile& rf) {
  for (CacheSlot& slot : rf.state->slots) slot.dirty = false;
  rf.state->header_changed = false;
  ForgetAreas(*rf.state, false);
}

std::vector<uint8_t> ReadFileImage(RecordFile& rf, size_t prefix) {
  EnsureSize(rf);
  const auto size = static_cast<size_t>(std::max<int64_t>(FileSizeNow(rf), 0));
  std::vector<uint8_t> bytes(std::min(size, prefix));
  constexpr size_t kPiece = 32768;
  for (size_t at = 0; at < bytes.size(); at += kPiece) {
    SharedReadAt(File(rf), bytes.data() + at, static_cast<int32_t>(at),
                 std::min(kPiece, bytes.size() - at));
  }
  const RecordFileState& st = *rf.state;
  if (st.lock_depth == 0) return bytes;
  if ((st.header_current || st.hold_depth > 0) && bytes.size() >= kRecordFileHeaderSize) {
    std::memcpy(bytes.data(), rf.header, kRecordFileHeaderSize);
  }
  // The areas in the order they would be written; an area that reaches into the
  // records or past the image is left as the file has it.
  const auto before_data =
      static_cast<int64_t>(std::min<size_t>(bytes.size(), std::max(rf.data_offset, 0)));
  auto fits = [&](int64_t position, int64_t size) {
    return position >= kRecordFileHeaderSize && position + size <= before_data;
  };
  for (size_t i = 0; i <= st.areas.size(); ++i) {
    if (i < st.areas.size()) {
      const Area& a = st.areas[i];
      if (!fits(a.position, a.size)) continue;
      if (!a.held.empty()) std::memcpy(bytes.data() + a.position, a.held.data(), a.held.size());
    }
    for (const AreaWrite& w : st.area_writes) {
      if (w.area != i || !fits(w.position, static_cast<int64_t>(w.bytes.size()))) continue;
      std::memcpy(bytes.data() + w.position, w.bytes.data(), w.bytes.size());
    }
  }
  for (int s = 1; s <= st.cache_used; ++s) {
    const int64_t pos = RecordPosition(rf, st.slots[s - 1].record);
    if (pos < 0) continue;
    const size_t end = static_cast<size_t>(pos) + rf.record_size;
    if (end > prefix) continue;
    // A record written past the end would extend the file: the image grows with it.
    if (end > bytes.size()) bytes.resize(end, 0);
    std::memcpy(bytes.data() + pos, SlotBytes(rf, s), rf.record_size);
  }
  return bytes;
}

int16_t CacheCapacity(const RecordFile& rf) { return rf.state->cache_capacity; }
int16_t CachedRecordCount(const RecordFile& rf) { return rf.state->cache_used; }

int32_t NextRecordNumber(RecordFile& rf) {
  ReadHeader(rf);
  if (FreeHead(rf) != 0) return FreeHead(rf);
  EnsureSize(rf);
  return RecordCount(rf) + 1;
}

}  // namespace hostbbs
