// The binary search trees that index the host's user, alias, subboard and member
// files. Each record is a node: status byte (0 live, 0xFF free), left child at 1,
// right child at 5 (record numbers, 0 = none); the tree header (root at 12, count at
// 20) follows the record-file header. Keys are length-prefixed names compared byte
// by byte, a proper prefix first. There is no balancing and no deletion.
//
// Every walk is bounded by the file's record count and refuses links outside the
// file or into free records, and a file whose records would overlap the tree header,
// so a damaged tree gives "not found" (and one sysop line naming the file) instead of
// a loop or a crash, and nothing is written through it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hostbbs/record_file.h"

namespace hostbbs {

constexpr int32_t kTreeHeaderPos = kRecordFileHeaderSize;
constexpr int32_t kTreeHeaderSize = 12;
// Tree header offsets.
constexpr int kTreeRoot = 0;
constexpr int kTreeCount = 8;
constexpr int kNodeLeft = 1;
constexpr int kNodeRight = 5;
// Which name a file is ordered by: the length-prefixed string at this record offset.
struct TreeCompare {
  int offset;
};
// The user, subboard and member files by the name of the user, area or member at 17,
// the alias file by the alias at 43.
constexpr TreeCompare kCompareByName{17};
constexpr TreeCompare kCompareByAlias{43};

enum TreeOrder { kTreeLeft = 0, kTreeFound = 1, kTreeRight = 2 };

int32_t TreeRoot(RecordFile& rf);
int32_t TreeCount(RecordFile& rf);

struct TreeSearchResult {
  int32_t found = 0;   // the last node looked at (the match when result is 1)
  int32_t parent = 0;  // where an absent key belongs
  int result = 0;
  bool damaged = false;  // the walk met a bad link; treat as not found
};

// `key` holds at least one record; on a match the stored record is copied over it.
TreeSearchResult TreeSearch(RecordFile& rf, uint8_t* key, TreeCompare compare);

// Stores `record` as a new node (allocating a record when n is 0). Returns its record
// number, or 0 when the key is already there (then `record` holds the stored one),
// when the lock could not be had, or when the tree is damaged.
int32_t TreeInsert(RecordFile& rf, uint8_t* record, TreeCompare compare, int32_t n);

// One line for the sysop about a damaged index file: a tree, or the hash chains of a
// message base's header file.
void ReportDamagedIndex(const RecordFile& rf);

}  // namespace hostbbs
