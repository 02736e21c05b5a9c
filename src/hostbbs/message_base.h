// The one open message base: NAME.HDR (info block, two hash tables, 256-byte message
// headers), NAME.MSG (text blocks) and NAME.MBR (members), in the subboard's
// message directory.
//
// Headers are found through two hash-chained keys, the message number (key 0) and
// the message identifier (key 1): bucket = key mod 1024, each chain in descending key
// order without duplicates. Chain walks are bounded by the header count and stop at
// a link outside the file, a loop or a chain out of order; such a chain is reported
// once to the sysop and treated as not holding the key, and nothing is linked into it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostbbs/record_file.h"

namespace hostbbs {

// .HDR layout.
constexpr int32_t kBaseInfoPos = 12;
constexpr int kBaseInfoSize = 128;
constexpr int32_t kHashTablesPos = 140;
constexpr int kHashBuckets = 1024;
constexpr int kHashTableBytes = 4096;
constexpr int kHashTablesBytes = 8192;
// Where the head of chain k (0 by number, 1 by identifier) of bucket b is kept.
constexpr int32_t ChainHeadPos(int k, int32_t b) {
  return kHashTablesPos + k * kHashTableBytes + 4 * b;
}
constexpr uint16_t kHeaderRecordSize = 256;
constexpr uint16_t kTextBlockSize = 256;
constexpr uint16_t kMemberRecordSize = 128;

// BaseInfo offsets.
constexpr int kInfoAttr = 0;
constexpr int kInfoAttrSet = 2;
constexpr int kInfoWordSumFlag = 80;
constexpr int kInfoCompressText = 82;
constexpr int kInfoMessageCount = 83;
constexpr int kInfoHighestNumber = 87;
constexpr int kInfoFirstNumber = 91;
constexpr int kInfoLastNumber = 95;
constexpr int kInfoWords = 99;  // three 16-bit words at 99, 101, 103
constexpr int kInfoResolveAliases = 113;
constexpr int kInfoLastHeaderRecord = 114;

// MessageHeader offsets.
constexpr int kHdrStatus = 0;
constexpr int kHdrNumber = 1;
constexpr int kHdrId = 5;
constexpr int kHdrNextByNumber = 9;
constexpr int kHdrNextById = 13;
constexpr int kHdrFirstTextBlock = 17;
constexpr int kHdrSender = 21;     // 26 bytes
constexpr int kHdrRecipient = 51;  // 26 bytes
constexpr int kHdrSubject = 81;    // 41 bytes
constexpr int kHdrTime = 122;      // hour, minute
constexpr int kHdrDate = 124;      // year mod 100, month, day
constexpr int kHdrReplies = 131;
constexpr int kHdrPrevLatest = 198;
constexpr int kHdrNextSaved = 202;
constexpr int kHdrThreadPrev = 206;
constexpr int kHdrThreadNext = 210;
constexpr int kHdrThreadFirst = 214;
constexpr int kHdrLatestReply = 218;
// The two hash chains, 0 by number and 1 by id: the key a header is hashed by in
// each, and its link to the next header of the same bucket.
constexpr int kHdrChainKey[2] = {kHdrNumber, kHdrId};
constexpr int kHdrChainNext[2] = {kHdrNextByNumber, kHdrNextById};
constexpr int kHdrAnswers = 222;
constexpr int kHdrPrevToRecipient = 226;
constexpr int kHdrNextToRecipient = 230;
constexpr int kHdrNextSavedRecord = 236;
constexpr int kHdrNextToRecipientRecord = 240;
// The widths of the text fields, their length byte included.
constexpr int kHdrNameWidth = 26;     // sender and recipient: up to 25 characters
constexpr int kHdrSubjectWidth = 41;  // subject: up to 40 characters

constexpr int kLookupSlots = 127;
constexpr int64_t kLookupCacheMemory = 14336;

enum BaseFile : uint8_t { kBaseHeader = 1, kBaseText = 2, kBaseMember = 4 };

struct LookupSlot {
  int32_t key = 0;
  int32_t record = 0;
};

// Where a key not in chain k goes: after header `prev` (0: at the head of the
// chain) and before header `next` (0: at its end); or, when the key is present, the
// header that holds it.
struct ChainSpot {
  int32_t prev = 0;
  int32_t next = 0;
  int32_t found = 0;
};

// The record a new header takes and where it goes in each chain.
struct HeaderPlace {
  int32_t record = 0;
  ChainSpot by_number, by_id;
};

struct MessageBaseState {
  RecordFile header_file, text_file, member_file;
  std::string base_name;
  // The working copy of the info block: WriteBaseInfo hands it to the header file,
  // which keeps it, with the chain heads, until the unlock or the commit of a save.
  uint8_t info[kBaseInfoSize] = {};
  bool lookup_allocated = false;      // the first OpenBase has been
  std::vector<LookupSlot> lookup[2];  // empty: that cache is absent
  uint32_t random_state = 1;
};

MessageBaseState& Base();

// Start-up: files closed, random generator seeded from the clock, the closing
// installed as an exit step.
void MessageBaseStartUp();

bool OpenBase(const std::string& name, uint8_t files);
void CloseBase();
// Holds the three files' headers; with `load_tables`, and memory for them, the hash
// tables are kept in memory until the chain heads are written. Under the lock the
// chain heads and the info block wait in the header file, written after the headers
// when the header file's waiting areas are (a save's commit), else ahead of its
// header copy at the unlock.
bool LockBase(int16_t cache_records, bool load_tables);
void UnlockBase();
void WriteBaseInfo();
// Whether the hash tables are in memory now (under the lock).
bool HashTablesLoaded();

void ReadHeaderRecord(uint8_t* buffer, int32_t n);
void WriteHeaderRecord(const uint8_t* buffer, int32_t n);

// Record number of the header whose key `kind` (0 number, 1 identifier) is `key`, 0
// when there is none; `buffer` (256 bytes) holds the last header read.
int32_t FindHeader(uint8_t* buffer, int kind, int32_t key, int32_t hint);
// Links `header` into both chains (record r, 0 = allocate one), moving its number up
// and its identifier down past keys already present: to the next free number, and to
// the next free identifier unless more than a few below it are taken (then to a free
// one just below a run of taken ones, found without looking at each). Returns the
// record number, or 0 when a chain it belongs in is damaged (then nothing has been
// linked).
int32_t InsertHeader(uint8_t* header, int32_t r);
// InsertHeader in two steps, for a caller that must know the keys are free before it
// writes anything else: the keys settled and put in `header`, with the place they
// take (writes and reports nothing; false, the keys left as they were, when a chain
// the search meets is damaged); then, with no header linked in since, the links.
bool SettleHeaderKeys(uint8_t* header, int32_t r, HeaderPlace& place);
int32_t InsertSettledHeader(uint8_t* header, int32_t r, const HeaderPlace& place);
int32_t MakeMessageId(const uint8_t* header);

// Info block fields.
int32_t InfoI32(int offset);
void SetInfoI32(int offset, int32_t value);

}  // namespace hostbbs
