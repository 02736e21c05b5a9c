// Many changes to the category data files under one hold of the AdsLock, as an import
// from the echo area makes them: each file is read once (the post date and text CRC
// of every record, which is how echo-ads.dat names its ads), ads are appended,
// changed and removed in memory, and WriteAdBatch puts it all on disk at the end, so
// that the work grows with the number of changes, not with changes times ads.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ads/ad_record.h"

namespace ads {

// One data file's part of a batch. Records are numbered from 0: those on disk first,
// then those appended in this batch.
struct AdBatchFile {
  std::string data_file;
  int64_t on_disk = 0;  // whole records when it was read
  std::vector<uint64_t> keys;
  std::unordered_multimap<uint64_t, int64_t> by_key;
  std::unordered_set<int64_t> removed;
  std::unordered_map<int64_t, AdRecord> changed;  // records on disk with new content
  std::vector<AdRecord> appended;
};

struct AdBatch {
  std::vector<AdBatchFile> files;
};

// The record of `category` with this post date and text CRC (AdTextsCrc) that is not
// removed: its number, or -1.
int64_t FindBatchAd(AdBatch& b, int category, int32_t post_date, uint32_t crc);
// Record `n` of `category` as it stands in the batch.
AdRecord BatchAd(AdBatch& b, int category, int64_t n);
// False, with nothing changed, when the category holds 32767 ads already.
bool AppendBatchAd(AdBatch& b, int category, const AdRecord& ad);
void ChangeBatchAd(AdBatch& b, int category, int64_t n, const AdRecord& ad);
void RemoveBatchAd(AdBatch& b, int category, int64_t n);

// With the AdsLock held: the changes written, each file once. Changed records are
// written in place (over their bytes on disk, so the bytes nobody interprets stay) and
// new ones after the last whole record; a file with removals is then rewritten through
// the safe rewrite, its old content becoming the backup. Failures end the program, as
// every failing ads-file operation does.
void WriteAdBatch(AdBatch& b);

}  // namespace ads
