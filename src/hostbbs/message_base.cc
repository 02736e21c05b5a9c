#include "hostbbs/message_base.h"

#include <cstring>

#include "hostbbs/host_memory.h"
#include "hostbbs/index_tree.h"
#include "hostbbs/module_resets.h"
#include "hostbbs/shared_file.h"
#include "hostbbs/subboards.h"
#include "platform/bytes.h"
#include "platform/clock.h"
#include "platform/program_end.h"

namespace hostbbs {
namespace {

constexpr int kMemberCacheRecords = 6;

int32_t KeyOf(const uint8_t* h, int k) { return platform::GetI32(h + kHdrChainKey[k]); }
int32_t LinkOf(const uint8_t* h, int k) { return platform::GetI32(h + kHdrChainNext[k]); }
void SetLink(uint8_t* h, int k, int32_t r) { platform::PutI32(h + kHdrChainNext[k], r); }

int32_t Bucket(int32_t key, int32_t buckets) {
  int64_t v = key;
  if (v < 0) v = -v;
  return static_cast<int32_t>(v % buckets);
}

void SetWordSumFlag() {
  uint8_t* info = Base().info;
  uint16_t sum = static_cast<uint16_t>(platform::GetU16(info + kInfoWords) +
                                       platform::GetU16(info + kInfoWords + 2) +
                                       platform::GetU16(info + kInfoWords + 4));
  info[kInfoWordSumFlag] = sum != 0 ? 1 : 0;
}

void ReadInfoFromFile() {
  ReadArea(Base().header_file, kBaseInfoPos, Base().info, kBaseInfoSize);
  SetWordSumFlag();
}

void EmptyLookupCache() {
  for (auto& table : Base().lookup) {
    for (LookupSlot& s : table) s = LookupSlot{};
  }
}

void FreeLookupCache() {
  for (auto& table : Base().lookup) {
    if (!table.empty()) NoteFreed(kLookupSlots * 8);
    table.clear();
  }
}

void AllocateLookupCache() {
  for (auto& table : Base().lookup) {
    if (MemAvail() > kLookupCacheMemory) {
      table.assign(kLookupSlots, LookupSlot{});
      NoteAllocated(kLookupSlots * 8);
    }
  }
}

void Remember(const uint8_t* h, int32_t r) {
  for (int k = 0; k < 2; ++k) {
    auto& table = Base().lookup[k];
    if (table.empty()) continue;
    table[Bucket(KeyOf(h, k), kLookupSlots)] = LookupSlot{KeyOf(h, k), r};
  }
}

uint32_t NextRandom() {
  // A small linear congruential generator, enough to spread identifiers made in the
  // same minute.
  uint32_t& s = Base().random_state;
  s = s * 1103515245u + 12345u;
  return s >> 16;
}

void EndOfProgramClose() {
  CloseBase();
  FreeLookupCache();
}

// Chain head of bucket b of table k, as the header file has it (from the table copy
// when loaded, with the heads changed under the lock).
int32_t ReadChainHead(int k, int32_t b) {
  if (b < 0 || b >= kHashBuckets) return 0;
  uint8_t v[4];
  ReadArea(Base().header_file, ChainHeadPos(k, b), v, 4);
  return platform::GetI32(v);
}

// Walks chain k of bucket(key) the way a link would, without writing, from its head
// or from header `from`, one of the chain's with a greater key. Returns false for a
// damaged chain; `present` tells whether the key is already in it, and `spot` where
// it is or where it belongs.
bool CheckChain(int k, int32_t key, int32_t r, bool& present, ChainSpot& spot, int32_t from = 0) {
  MessageBaseState& b = Base();
  present = false;
  const int32_t count = RecordCount(b.header_file);
  // Only the keys and links are looked at.
  uint8_t c[kHdrFirstTextBlock] = {};
  int32_t cur = from != 0 ? from : ReadChainHead(k, Bucket(key, kHashBuckets));
  int32_t steps = 0;
  bool have_prev = false;
  int32_t prev_key = 0;
  spot = ChainSpot{};
  while (cur != 0) {
    if (cur < 1 || cur > count || cur == r || ++steps > count) return false;
    ReadRecordPart(b.header_file, cur, kHdrNumber, kHdrFirstTextBlock - kHdrNumber, c + kHdrNumber);
    int32_t ck = KeyOf(c, k);
    if (have_prev && ck >= prev_key) return false;
    if (ck == key) {
      present = true;
      spot.found = cur;
      return true;
    }
    if (ck < key) {
      spot.next = cur;
      return true;
    }
    have_prev = true;
    prev_key = ck;
    spot.prev = cur;
    cur = LinkOf(c, k);
  }
  return true;
}

// Under the lock the head waits in the header file: written now, it could reach the
// disk before the header it names, which waits in the cache.
void WriteChainHead(int k, int32_t b, int32_t record) {
  if (b < 0 || b >= kHashBuckets) return;
  uint8_t v[4];
  platform::PutI32(v, record);
  WriteArea(Base().header_file, ChainHeadPos(k, b), v, 4);
}

// Links h (record r) into chain k at the spot its check found; nothing has changed
// that chain since.
void LinkIntoChain(uint8_t* h, int32_t r, int k, const ChainSpot& spot) {
  SetLink(h, k, spot.next);
  WriteHeaderRecord(h, r);
  if (spot.prev == 0) {
    WriteChainHead(k, Bucket(KeyOf(h, k), kHashBuckets), r);
    return;
  }
  uint8_t c[kHeaderRecordSize];
  ReadHeaderRecord(c, spot.prev);
  SetLink(c, k, r);
  WriteHeaderRecord(c, spot.prev);
}

// The key this header will be stored under in chain k: moved by `step` past keys
// already present. False when a chain on the way is damaged.
bool FreeKey(int k, int32_t& key, int32_t r, int step, ChainSpot& spot) {
  const int32_t limit = RecordCount(Base().header_file) + 1;
  for (int32_t tries = 0; tries <= limit; ++tries) {
    bool present = false;
    if (!CheckChain(k, key, r, present, spot)) return false;
    if (!present) return true;
    key += step;
  }
  return false;
}

// The identifier of the base's latest message, 0 when it cannot be had at once.
int32_t LatestId() {
  const int32_t number = InfoI32(kInfoLastNumber);
  const int32_t r = InfoI32(kInfoLastHeaderRecord);
  if (number == 0 || r < 1 || r > RecordCount(Base().header_file)) return 0;
  uint8_t h[kHeaderRecordSize];
  ReadHeaderRecord(h, r);
  return h[kHdrStatus] == 0 && KeyOf(h, 0) == number ? KeyOf(h, 1) : 0;
}

// A header to start the walk for identifier `key` from, below the latest message's
// identifier `latest_id`, instead of the head of a chain as long as the base: 0 when
// there is none. In a run of saves bunched in one minute each took the identifier
// below the one before while the numbers went up by one, so the message d numbers
// before the latest holds latest_id + d, and the one holding key + 1024 is the
// chain's next key above `key`. It is taken only when it proves to be a live header
// of that chain above `key` whose save was completed (a later one linked after it in
// the base's order), so its own links reached the disk before anything that follows.
int32_t RunNeighbour(int32_t latest_id, int32_t key, int32_t r) {
  const int32_t latest = InfoI32(kInfoLastNumber);
  const int64_t number =
      static_cast<int64_t>(latest) - (static_cast<int64_t>(key) + kHashBuckets - latest_id);
  if (number < 1 || number >= latest) return 0;
  bool present = false;
  ChainSpot at;
  if (!CheckChain(0, static_cast<int32_t>(number), r, present, at) || !present) return 0;
  uint8_t h[kHeaderRecordSize];
  ReadHeaderRecord(h, at.found);
  const int32_t id = KeyOf(h, 1);
  const bool usable = h[kHdrStatus] == 0 && id > key &&
                      Bucket(id, kHashBuckets) == Bucket(key, kHashBuckets) &&
                      platform::GetI32(h + kHdrNextSaved) != 0;
  return usable ? at.found : 0;
}

// The identifier this header will be stored under: the first free one downward, as
// long as the identifiers taken below it are few. Saves bunched in one minute take
// the minute's 128 identifiers and then a run below them, one after the other, so
// the run ends just above the latest message's identifier: the search goes on from
// there, and crosses any other long run by doubling its step and halving it back,
// rather than looking at every identifier taken.
bool FreeId(int32_t& key, int32_t r, ChainSpot& spot) {
  constexpr int kSingleSteps = 4;
  bool present = false;
  for (int i = 0; i < kSingleSteps; ++i) {
    if (!CheckChain(1, key, r, present, spot)) return false;
    if (!present) return true;
    if (key <= 0) return FreeKey(1, key, r, -1, spot);
    --key;
  }
  const int32_t latest = LatestId();
  int32_t from = 0;
  if (latest > 0 && latest <= key) {
    key = latest - 1;
    from = RunNeighbour(latest, key, r);
  }
  if (!CheckChain(1, key, r, present, spot, from)) return false;
  if (!present) return true;
  // key is taken: find a free identifier below it, then the top of the free ones
  // between the two.
  int32_t taken = key;
  int32_t free = 0;
  ChainSpot free_spot;
  for (int32_t step = 1;; step = step > INT32_MAX / 2 ? INT32_MAX : step * 2) {
    const int32_t probe = taken > step ? taken - step : 0;
    if (!CheckChain(1, probe, r, present, free_spot)) return false;
    if (!present) {
      free = probe;
      break;
    }
    // Below identifier 0 the keys are stepped through one by one.
    if (probe == 0) {
      key = 0;
      return FreeKey(1, key, r, -1, spot);
    }
    taken = probe;
  }
  while (taken - free > 1) {
    const int32_t mid = free + (taken - free) / 2;
    if (!CheckChain(1, mid, r, present, spot)) return false;
    if (present) {
      taken = mid;
    } else {
      free = mid;
      free_spot = spot;
    }
  }
  key = free;
  spot = free_spot;
  return true;
}

}  // namespace

MessageBaseState& Base() {
  static MessageBaseState state;
  return state;
}

void MessageBaseReset(uint32_t seed) {
  MessageBaseState& b = Base();
  RecordFileInit(b.header_file);
  RecordFileInit(b.text_file);
  RecordFileInit(b.member_file);
  FreeLookupCache();
  b.base_name.clear();
  std::memset(b.info, 0, sizeof b.info);
  b.lookup_allocated = false;
  b.random_state = seed;
  for (RecordFile* rf : {&b.header_file, &b.text_file}) {
    rf->min_record_size = kHeaderRecordSize;
    rf->max_record_size = kHeaderRecordSize;
  }
  b.member_file.min_record_size = kMemberRecordSize;
  b.member_file.max_record_size = kMemberRecordSize;
}

void MessageBaseStartUp() {
  platform::DateTime now = platform::Now();
  MessageBaseReset(static_cast<uint32_t>(((now.hour * 60 + now.minute) * 60 + now.second) * 100 +
                                         now.hundredths));
  platform::InstallExitStep(&EndOfProgramClose);
}

bool OpenBase(const std::string& name, uint8_t files) {
  MessageBaseState& b = Base();
  const uint8_t* sub = FindSubboard(name, 1);
  if (sub == nullptr) return false;
  const std::string dir = MessageDirectory(sub);
  bool ok = true;
  if (files & kBaseHeader) {
    CloseBase();
    b.header_file.path = dir + name + ".HDR";
    if (RecordFileOpen(b.header_file)) {
      // At the unlock or a save's commit the heads reach the disk before the info
      // block that counts the headers they name.
      DeclareArea(b.header_file, kHashTablesPos, kHashTablesBytes);
      DeclareArea(b.header_file, kBaseInfoPos, kBaseInfoSize);
      b.base_name = name.substr(0, 8);
      ReadInfoFromFile();
      UpdateSubboardEntry(name, b.info);
      if (!b.lookup_allocated) {
        b.lookup_allocated = true;
        AllocateLookupCache();
      }
    } else {
      ok = false;
    }
  }
  if (files & kBaseText) {
    b.text_file.path = dir + name + ".MSG";
    if (ok) ok = RecordFileOpen(b.text_file);
  }
  if (files & kBaseMember) {
    b.member_file.path = dir + name + ".MBR";
    if (ok) ok = RecordFileOpen(b.member_file);
  }
  return ok;
}

void CloseBase() {
  MessageBaseState& b = Base();
  RecordFileClose(b.header_file);
  RecordFileClose(b.text_file);
  RecordFileClose(b.member_file);
  EmptyLookupCache();
}

void WriteBaseInfo() { WriteArea(Base().header_file, kBaseInfoPos, Base().info, kBaseInfoSize); }

bool HashTablesLoaded() { return IsAreaHeld(Base().header_file, kHashTablesPos); }

bool LockBase(int16_t cache_records, bool load_tables) {
  MessageBaseState& b = Base();
  if (!HoldHeader(b.header_file, cache_records)) return false;
  if (IsOutermostLock(b.header_file)) {
    ReadInfoFromFile();
    if (load_tables && MaxAvail() > kHashTablesBytes &&
        MemAvail() - kLookupCacheMemory > kHashTablesBytes) {
      HoldArea(b.header_file, kHashTablesPos);
    }
  }
  if (!HoldHeader(b.text_file, cache_records)) return false;
  if (!HoldHeader(b.member_file, kMemberCacheRecords)) return false;
  return true;
}

void UnlockBase() {
  MessageBaseState& b = Base();
  ReleaseHeader(b.member_file);
  ReleaseHeader(b.text_file);
  ReleaseHeader(b.header_file);
}

void ReadHeaderRecord(uint8_t* buffer, int32_t n) { ReadRecord(Base().header_file, n, buffer); }
void WriteHeaderRecord(const uint8_t* buffer, int32_t n) {
  WriteRecord(Base().header_file, n, buffer);
}

int32_t FindHeader(uint8_t* buffer, int k, int32_t key, int32_t hint) {
  MessageBaseState& b = Base();
  const int32_t count = RecordCount(b.header_file);
  if (hint > 0 && hint <= count) {
    ReadHeaderRecord(buffer, hint);
    if (KeyOf(buffer, k) == key) {
      Remember(buffer, hint);
      return hint;
    }
  }
  if (!b.lookup[k].empty()) {
    const LookupSlot& s = b.lookup[k][Bucket(key, kLookupSlots)];
    if (s.key == key && s.record > 0 && s.record <= count) {
      ReadHeaderRecord(buffer, s.record);
      if (buffer[kHdrStatus] == 0xFF) return 0;
      if (KeyOf(buffer, k) == key) return s.record;
    }
  }
  int32_t r = ReadChainHead(k, Bucket(key, kHashBuckets));
  if (r == 0) return 0;
  int32_t steps = 0;
  int32_t found = 0;
  for (;;) {
    if (r < 1 || r > count || ++steps > count) {
      ReportDamagedIndex(b.header_file);
      return 0;
    }
    ReadHeaderRecord(buffer, r);
    const int32_t here = KeyOf(buffer, k);
    if (here <= key) {
      found = here == key ? r : 0;
      break;
    }
    int32_t next = LinkOf(buffer, k);
    if (next == 0) break;
    r = next;
  }
  if (found != 0) Remember(buffer, found);
  return found;
}

bool SettleHeaderKeys(uint8_t* header, int32_t r, HeaderPlace& place) {
  place = HeaderPlace{};
  place.record = r != 0 ? r : NextRecordNumber(Base().header_file);
  int32_t number = KeyOf(header, 0);
  int32_t id = KeyOf(header, 1);
  if (!FreeKey(0, number, place.record, +1, place.by_number) ||
      !FreeId(id, place.record, place.by_id)) {
    return false;
  }
  platform::PutI32(header + kHdrNumber, number);
  platform::PutI32(header + kHdrId, id);
  return true;
}

int32_t InsertSettledHeader(uint8_t* header, int32_t r, const HeaderPlace& place) {
  if (r == 0) {
    r = AllocateRecord(Base().header_file);
    header[kHdrStatus] = 0;
  }
  LinkIntoChain(header, r, 0, place.by_number);
  LinkIntoChain(header, r, 1, place.by_id);
  Remember(header, r);
  return r;
}

int32_t InsertHeader(uint8_t* header, int32_t r) {
  const int32_t number = KeyOf(header, 0);
  const int32_t id = KeyOf(header, 1);
  // Settle both keys before anything is written, so a damaged chain leaves the base
  // as it was.
  HeaderPlace place;
  if (!SettleHeaderKeys(header, r, place)) {
    ReportDamagedIndex(Base().header_file);
    return 0;
  }
  r = InsertSettledHeader(header, r, place);
  if (number != KeyOf(header, 0) || id != KeyOf(header, 1)) WriteHeaderRecord(header, r);
  return r;
}

int32_t MakeMessageId(const uint8_t* header) {
  const int y = header[kHdrDate];
  const int month = header[kHdrDate + 1];
  const int day = header[kHdrDate + 2];
  const int hour = header[kHdrTime];
  const int minute = header[kHdrTime + 1];
  const int r = static_cast<int>(NextRandom() % 128);
  // Truncating remainder, as the host computes it: years before 87 give a negative
  // first term, and the absolute value is taken at the end.
  int64_t v = static_cast<int64_t>((y - 87) % 32) * (1LL << 27) + month * (1LL << 23) +
              day * (1LL << 18) + hour * (1LL << 13) + minute * (1LL << 7) + r;
  int32_t w = static_cast<int32_t>(static_cast<uint32_t>(v));
  if (w == INT32_MIN) return INT32_MAX;
  return w < 0 ? -w : w;
}

int32_t InfoI32(int offset) { return platform::GetI32(Base().info + offset); }
void SetInfoI32(int offset, int32_t value) { platform::PutI32(Base().info + offset, value); }

}  // namespace hostbbs
