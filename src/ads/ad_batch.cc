/*
 * Gathers additions, changes and removals of ads per data file in memory and writes them out in
 * one go. Lookups and edits reach their file through FileOf, which loads it on first use, and name
 * an ad by a record number that stays the same for the life of the batch. The keys and the by_key
 * index must move in step, because FindBatchAd relies on the index alone. On writing, changes and
 * additions go first; a rewrite follows only if records on disk were removed.
 */
#include "ads/ad_batch.h"

#include <algorithm>

#include "ads/ads_file.h"
#include "ads/echo_ads.h"
#include "ads/rules.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_path.h"
#include "platform/program_end.h"

namespace ads {

namespace {

// The date fills the upper 32 bits and the CRC the lower: date 1 with CRC 5 gives 0x100000005.
uint64_t KeyOf(int32_t post_date, uint32_t crc) {
  return uint64_t{static_cast<uint32_t>(post_date)} << 32 | crc;
}

uint64_t KeyOf(const AdRecord& ad) { return KeyOf(ad.PostDate, AdTextsCrc(ad)); }

// Drops only record n from the index, since ads with equal date and CRC share a key. keys[n] must
// still hold the key it was indexed under.
void Forget(AdBatchFile& f, int64_t n) {
  const auto [first, last] = f.by_key.equal_range(f.keys[static_cast<size_t>(n)]);
  for (auto it = first; it != last; ++it) {
    if (it->second == n) {
      f.by_key.erase(it);
      return;
    }
  }
}

// The category's file in the batch, read the first time it is asked for. Categories
// may share a data file; then they share its part.
AdBatchFile& FileOf(AdBatch& b, int category) {
  const std::string& name = Rules().DataFileNames[category];
  for (AdBatchFile& f : b.files) {
    if (platform::SameNameIgnoringCase(f.data_file, name)) return f;
  }
  // Adding a file can move the vector's elements, so a reference from FileOf holds only until the
  // next file is added.
  AdBatchFile& f = b.files.emplace_back();
  f.data_file = name;
  const std::vector<uint8_t> records = ReadAllRecords(name);
  f.on_disk = static_cast<int64_t>(records.size() / kAdRecordSize);
  f.keys.reserve(static_cast<size_t>(f.on_disk));
  for (size_t off = 0; off < records.size(); off += kAdRecordSize) {
    f.keys.push_back(KeyOf(DecodeAdRecord(records.data() + off)));
    f.by_key.emplace(f.keys.back(), static_cast<int64_t>(f.keys.size() - 1));
  }
  return f;
}

AdRecord ReadOnDisk(const AdBatchFile& f, int64_t n) {
  platform::DosFile file;
  platform::FileCloser closer(file);
  CheckFile(platform::FileOpen(f.data_file, platform::FileAccess::kRead, file), f.data_file);
  uint8_t buf[kAdRecordSize];
  size_t done = 0;
  CheckFile(platform::FileReadAt(file, n * kAdRecordSize, buf, kAdRecordSize, done), f.data_file);
  if (done != kAdRecordSize) platform::RunTimeError(platform::kDosReadPastEnd, f.data_file);
  CheckFile(platform::FileClose(file), f.data_file);
  return DecodeAdRecord(buf);
}

void WriteAt(platform::DosFile& file, int64_t n, const AdRecord& ad) {
  uint8_t buf[kAdRecordSize];
  EncodeAdRecord(ad, buf);
  size_t done = 0;
  CheckFile(platform::FileWriteAt(file, n * kAdRecordSize, buf, kAdRecordSize, done), file.path);
}

void WriteFile(AdBatchFile& f) {
  const int64_t appended = static_cast<int64_t>(f.appended.size());
  // Appended ads that were removed again need no write; if no others are left and nothing changed,
  // the file isn't opened here.
  const auto removed_appended =
      std::count_if(f.removed.begin(), f.removed.end(), [&](int64_t n) { return n >= f.on_disk; });
  if (!f.changed.empty() || appended > removed_appended) {
    platform::DosFile file;
    platform::FileCloser closer(file);
    CheckFile(platform::FileOpen(f.data_file, platform::FileAccess::kReadWrite, file), f.data_file);
    for (const auto& [n, ad] : f.changed) {
      if (!f.removed.contains(n)) WriteAt(file, n, ad);
    }
    // New ads go after the last whole record, over a torn one a crash may have left.
    int64_t at = f.on_disk;
    // With 100 records on disk, three appended and 101 removed, records 100 and 102 land at 100
    // and 101, leaving no gap.
    for (int64_t i = 0; i < appended; ++i) {
      if (!f.removed.contains(f.on_disk + i)) WriteAt(file, at++, f.appended[i]);
    }
    CheckFile(platform::FileClose(file), f.data_file);
  }
  if (std::none_of(f.removed.begin(), f.removed.end(), [&](int64_t n) { return n < f.on_disk; })) {
    return;
  }
  if (!platform::FileExistsAnyAttr(BackupFileName(f.data_file))) {
    platform::RunTimeError(platform::kDosFileNotFound, BackupFileName(f.data_file));
  }
  int64_t seen = 0;
  auto keep = [&](const uint8_t*) { return !f.removed.contains(seen++); };
  std::vector<PendingRewrite> one(1);
  CheckFile(WriteRewriteTemp(f.data_file, keep, one.front()), RewriteTempName(f.data_file));
  std::string failed;
  if (int e = CommitRewrites(one, failed)) CheckFile(e, failed);
  FinishRewrite(one.front());
}

}  // namespace

// Removed ads are already out of the index, so none is found here. Which of several ads with the
// same key is found is unspecified.
int64_t FindBatchAd(AdBatch& b, int category, int32_t post_date, uint32_t crc) {
  if (category < 1 || category > Rules().CategoryCount) return -1;
  AdBatchFile& f = FileOf(b, category);
  const auto it = f.by_key.find(KeyOf(post_date, crc));
  return it == f.by_key.end() ? -1 : it->second;
}

AdRecord BatchAd(AdBatch& b, int category, int64_t n) {
  AdBatchFile& f = FileOf(b, category);
  if (n >= f.on_disk) return f.appended[static_cast<size_t>(n - f.on_disk)];
  if (const auto it = f.changed.find(n); it != f.changed.end()) return it->second;
  return ReadOnDisk(f, n);
}

bool AppendBatchAd(AdBatch& b, int category, const AdRecord& ad) {
  AdBatchFile& f = FileOf(b, category);
  // Removed ads count too, as they keep their numbers.
  if (f.on_disk + static_cast<int64_t>(f.appended.size()) >= kMaxAds) return false;
  f.appended.push_back(ad);
  f.keys.push_back(KeyOf(ad));
  f.by_key.emplace(f.keys.back(), static_cast<int64_t>(f.keys.size() - 1));
  return true;
}

void ChangeBatchAd(AdBatch& b, int category, int64_t n, const AdRecord& ad) {
  AdBatchFile& f = FileOf(b, category);
  // Must come before the new key is stored, as Forget looks n up by its old one. A removed n would
  // become findable again.
  Forget(f, n);
  f.keys[static_cast<size_t>(n)] = KeyOf(ad);
  f.by_key.emplace(f.keys[static_cast<size_t>(n)], n);
  if (n >= f.on_disk) {
    f.appended[static_cast<size_t>(n - f.on_disk)] = ad;
  } else {
    f.changed[n] = ad;
  }
}

void RemoveBatchAd(AdBatch& b, int category, int64_t n) {
  AdBatchFile& f = FileOf(b, category);
  Forget(f, n);
  f.removed.insert(n);
}

void WriteAdBatch(AdBatch& b) {
  // Nothing is reset afterwards, so a batch is good for one write.
  for (AdBatchFile& f : b.files) WriteFile(f);
}

}  // namespace ads
