// The category data files: counting, reading, writing, appending and deleting ads,
// and the safe rewrite that every deletion and expiry goes through.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ads/ad_record.h"
#include "platform/dos_file.h"

namespace ads {

constexpr int16_t kMaxAds = 32767;

// Ends the program with a run-time error report naming `file` when `err` is not 0.
void CheckFile(int err, std::string_view file);

// The number of whole records of a data file (a partial record at the end is not
// counted). Takes no lock.
int16_t CountAds(std::string_view data_file);

// Creates `name` holding `bytes` when no file of that name exists (in any spelling).
// The content is written under a temporary name and then linked into place, so another
// node never sees the file short, and one that a node made meanwhile is left as it is.
// A failure ends the program.
void CreateFileIfMissing(const std::string& name, const std::string& bytes);
// The same, where a disk with no room for the file is no failure: then 101 is the
// result, and nothing is left behind. Other failures end the program.
[[nodiscard]] int TryCreateFileIfMissing(const std::string& name, const std::string& bytes);
// Creates the data file and its backup, each empty, where it does not exist yet.
void CreateDataFilesIfMissing(std::string_view data_file);

// An ad and its number in its category, where it was found.
struct FoundAd {
  AdRecord ad;
  int16_t number = 0;
};
// The number of ads of a category and, when it holds any, its last one.
struct LastAd {
  int16_t count = 0;
  std::optional<AdRecord> ad;
};

// Ad n of the data file, under the lock. None when the category holds no ad n (any
// more): another node deleted or expired ads meanwhile.
std::optional<AdRecord> FetchAd(std::string_view data_file, int16_t n);
// The ad `ad`, listed as ad n of the category a while ago, under the lock: at n, or
// where other nodes' removals have moved it since. None when no ad of the category is
// that ad any more.
std::optional<FoundAd> FetchSameAd(std::string_view data_file, int16_t n, const AdRecord& ad);
// Counts the category and reads its last ad, under the lock.
LastAd FetchLastAd(std::string_view data_file);
// `changed` over `fetched`, the ad as it was read, under the lock: at n, or where other
// nodes' removals have moved it since. The result is the ad as now stored and its
// number; none, and nothing written, when that ad is gone.
std::optional<FoundAd> StoreAd(std::string_view data_file, int16_t n, const AdRecord& fetched,
                               const AdRecord& changed);
// Appends `ad` to the category and logs it as posted in `category`. The result is the
// number of ads before it. A category of 32767 ads is full: nothing is stored or
// logged, and the result is none.
std::optional<int16_t> AppendAd(std::string_view data_file, int16_t category, const AdRecord& ad);
// Removes ad n from the category; the old content becomes the backup. A number that
// names no ad rewrites the file unchanged. With `expected`, the ad removed is that
// one: at n, or where other nodes' removals have moved it; when it is gone nothing is
// removed. Returns whether an ad was removed; the ad removed goes into `removed` when
// one is given.
bool DeleteAd(std::string_view data_file, int16_t n, const AdRecord* expected = nullptr,
              AdRecord* removed = nullptr);

// A data file kept open for reading while the caller looks at its ads, without the
// lock: what other nodes change meanwhile is what is read next. A failing open, read
// or close ends the program. ReadAd is false when the file holds no whole ad n (it
// has shrunk since it was counted).
void OpenDataFileToRead(std::string_view data_file, platform::DosFile& f);
bool ReadAd(platform::DosFile& f, int16_t n, AdRecord& ad);
void CloseDataFile(platform::DosFile& f);

// Reads all whole records of a data file (an open data file: `size` bytes).
std::vector<uint8_t> ReadAllRecords(std::string_view data_file);
// The same under the AdsLock: a category as it stood at one moment between changes.
std::vector<uint8_t> ReadAllRecordsLocked(std::string_view data_file);

// A data file's rewrite (the delete's, the daily expiry's) in three steps, so that
// several files are written and syncing before the first is committed, and a rewrite
// that cannot be written (a full disk) is given up with nothing changed. All with the
// AdsLock held.
struct PendingRewrite {
  std::string data_file;
  platform::DosFile temp;
  platform::PendingCommit commit;  // of `temp`; ends before it is closed
};
using RecordFilter = std::function<bool(const uint8_t* record)>;
// 1. The whole records of the data file that `keep` accepts, streamed through a
//    buffer of a few hundred records into the temporary file, whose commit is begun.
//    0, or the error of a create or write that failed (then give the rewrite up). A
//    failed read ends the program.
int WriteRewriteTemp(std::string_view data_file, const RecordFilter& keep, PendingRewrite& p);
// 2. The new contents durable, and a second name for each old content, which is to
//    become the backup. 0, or the error of what failed (the first in order), with the
//    name of the file it concerns in `failed_file`.
int CommitRewrites(std::vector<PendingRewrite>& pending, std::string& failed_file);
// 3. The moves into place, each in one step: the backup then holds the old content,
//    the data file the new. A failure ends the program.
void FinishRewrite(PendingRewrite& p);
// Gives a rewrite up before step 3: its temporary files are removed, and the
// category is as it was.
void AbandonRewrite(PendingRewrite& p);

// Temporary names used by the rewrite (left behind only by a crash, and reused).
std::string RewriteTempName(std::string_view data_file);
std::string BackupTempName(std::string_view data_file);

}  // namespace ads
