#include "ads/ads_file.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "ads/ads_lock.h"
#include "ads/ads_log.h"
#include "ads/rules.h"
#include "ads/temp_files.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/file_link.h"
#include "platform/program_end.h"

namespace ads {
namespace {

using platform::DosFile;
using platform::FileAccess;

std::string Stem(std::string_view name) {
  size_t dot = name.find_last_of('.');
  return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

void OpenData(std::string_view name, DosFile& f) {
  CheckFile(platform::FileOpen(name, FileAccess::kReadWrite, f), name);
}

int64_t SizeOf(DosFile& f) {
  int64_t size = 0;
  CheckFile(platform::FileSize(f, size), f.path);
  return size;
}

int16_t RecordsIn(int64_t size) {
  int64_t n = size / kAdRecordSize;
  return static_cast<int16_t>(n > kMaxAds ? kMaxAds : n);
}

// Whether the file held a whole record n; a failing read ends the program.
bool ReadWholeRecordAt(DosFile& f, int16_t n, uint8_t* buf) {
  size_t done = 0;
  CheckFile(platform::FileReadAt(f, static_cast<int64_t>(n - 1) * kAdRecordSize, buf, kAdRecordSize,
                                 done),
            f.path);
  return done == kAdRecordSize;
}

// Under the lock a record counted a moment ago is there: a short read is damage.
void ReadRecordAt(DosFile& f, int16_t n, uint8_t* buf) {
  if (!ReadWholeRecordAt(f, n, buf)) platform::RunTimeError(platform::kDosReadPastEnd, f.path);
}

void WriteRecordAt(DosFile& f, int64_t index, const uint8_t* buf) {
  size_t done = 0;
  CheckFile(platform::FileWriteAt(f, index * kAdRecordSize, buf, kAdRecordSize, done), f.path);
}

void Close(DosFile& f) { CheckFile(platform::FileClose(f), f.path); }

// Opens a category's data file (the caller holds the lock) and counts it.
int16_t OpenCounted(std::string_view data_file, FileAccess access, DosFile& f) {
  CheckFile(platform::FileOpen(data_file, access, f), data_file);
  return RecordsIn(SizeOf(f));
}

// Ad n of the data file open in `f`.
AdRecord FetchRecord(DosFile& f, int16_t n) {
  uint8_t buf[kAdRecordSize];
  ReadRecordAt(f, n, buf);
  return DecodeAdRecord(buf);
}

// The fields the caller saw; the bytes behind a text's length are no part of an ad.
bool SameAd(const AdRecord& x, const AdRecord& y) {
  return x.PosterName == y.PosterName && x.PostDate == y.PostDate && x.Anonymous == y.Anonymous &&
         x.Heading == y.Heading && x.TextLines == y.TextLines;
}

// The number of `ad` among the `count` ads of `f`: n when it is still there, else the
// nearest below n (removals only move ads to lower numbers), else any above; 0 when it
// is gone. Most often the first record read is the one. `found` receives the record
// as it is on disk.
int16_t FindAd(DosFile& f, int16_t count, int16_t n, const AdRecord& ad,
               uint8_t found[kAdRecordSize]) {
  auto same_at = [&](int i) {
    ReadRecordAt(f, static_cast<int16_t>(i), found);
    return SameAd(DecodeAdRecord(found), ad);
  };
  const int start = std::min<int>(n, count);
  for (int i = start; i >= 1; --i) {
    if (same_at(i)) return static_cast<int16_t>(i);
  }
  for (int i = std::max(start + 1, 1); i <= count; ++i) {
    if (same_at(i)) return static_cast<int16_t>(i);
  }
  return 0;
}

}  // namespace

void CheckFile(int err, std::string_view file) {
  if (err != 0) platform::RunTimeError(err, std::string(file));
}

int16_t CountAds(std::string_view data_file) {
  DosFile f;
  platform::FileCloser f_closer(f);
  CheckFile(platform::FileOpen(data_file, FileAccess::kRead, f), data_file);
  int16_t n = RecordsIn(SizeOf(f));
  Close(f);
  return n;
}

namespace {

// CreateFileIfMissing; 0, or the error of a create or write that found the disk full
// (with the file it concerns in `failed`), the file's temporary name then removed.
int CreateIfMissing(const std::string& name, const std::string& bytes, std::string& failed) {
  if (platform::FileExistsAnyAttr(name)) return 0;
  DosFile f;
  platform::FileCloser f_closer(f);
  auto full = [](int e) { return e == platform::kDosDiskWriteError; };
  if (bytes.empty()) {
    int e = platform::FileCreateNew(name, f);
    if (e == platform::kDosFileExists) return 0;
    failed = name;
    if (full(e)) return e;
    CheckFile(e, name);
    CheckFile(platform::FileClose(f), name);
    return 0;
  }
  std::string temp = ProcessTempName(name);
  failed = temp;
  TempFileBegun(temp);
  int e = platform::FileCreate(temp, f);
  if (e == 0) {
    size_t done = 0;
    e = platform::FileWrite(f, bytes.data(), bytes.size(), done);
  }
  if (e == 0) e = platform::FileCommit(f);
  if (full(e)) {
    (void)platform::FileClose(f);
    (void)platform::FileDelete(temp);
    TempFileDone(temp);
    return e;
  }
  CheckFile(e, temp);
  CheckFile(platform::FileClose(f), temp);
  e = platform::FileLinkNew(temp, name);
  if (e != 0 && e != platform::kDosFileExists) {
    // No links on this file system: fall back to a plain move.
    if (!platform::FileExistsAnyAttr(name)) CheckFile(platform::FileReplace(temp, name), temp);
  }
  // A name left behind is removed by a later start, once this process has ended.
  (void)platform::FileDelete(temp);
  TempFileDone(temp);
  return 0;
}

}  // namespace

void CreateFileIfMissing(const std::string& name, const std::string& bytes) {
  std::string failed;
  if (int e = CreateIfMissing(name, bytes, failed)) CheckFile(e, failed);
}

int TryCreateFileIfMissing(const std::string& name, const std::string& bytes) {
  std::string failed;
  return CreateIfMissing(name, bytes, failed);
}

void CreateDataFilesIfMissing(std::string_view data_file) {
  CreateFileIfMissing(std::string(data_file), "");
  CreateFileIfMissing(BackupFileName(data_file), "");
}

void OpenDataFileToRead(std::string_view data_file, DosFile& f) {
  CheckFile(platform::FileOpen(data_file, FileAccess::kRead, f), data_file);
}

bool ReadAd(DosFile& f, int16_t n, AdRecord& ad) {
  uint8_t buf[kAdRecordSize];
  if (!ReadWholeRecordAt(f, n, buf)) return false;
  ad = DecodeAdRecord(buf);
  return true;
}

void CloseDataFile(DosFile& f) { Close(f); }

std::vector<uint8_t> ReadAllRecords(std::string_view data_file) {
  DosFile f;
  platform::FileCloser f_closer(f);
  OpenData(data_file, f);
  int64_t whole = static_cast<int64_t>(RecordsIn(SizeOf(f))) * kAdRecordSize;
  std::vector<uint8_t> bytes(static_cast<size_t>(whole));
  size_t done = 0;
  if (whole > 0) CheckFile(platform::FileReadAt(f, 0, bytes.data(), bytes.size(), done), f.path);
  if (done != bytes.size()) platform::RunTimeError(platform::kDosReadPastEnd, f.path);
  Close(f);
  return bytes;
}

std::vector<uint8_t> ReadAllRecordsLocked(std::string_view data_file) {
  AdsLockScope lock;
  return ReadAllRecords(data_file);
}

std::optional<AdRecord> FetchAd(std::string_view data_file, int16_t n) {
  AdsLockScope lock;
  DosFile f;
  platform::FileCloser f_closer(f);
  int16_t count = OpenCounted(data_file, FileAccess::kReadWrite, f);
  std::optional<AdRecord> ad;
  if (n >= 1 && n <= count) ad = FetchRecord(f, n);
  Close(f);
  return ad;
}

std::optional<FoundAd> FetchSameAd(std::string_view data_file, int16_t n, const AdRecord& ad) {
  AdsLockScope lock;
  DosFile f;
  platform::FileCloser f_closer(f);
  const int16_t count = OpenCounted(data_file, FileAccess::kRead, f);
  uint8_t found[kAdRecordSize];
  const int16_t at = FindAd(f, count, n, ad, found);
  Close(f);
  if (at == 0) return std::nullopt;
  return FoundAd{DecodeAdRecord(found), at};
}

LastAd FetchLastAd(std::string_view data_file) {
  AdsLockScope lock;
  DosFile f;
  platform::FileCloser f_closer(f);
  LastAd last;
  last.count = OpenCounted(data_file, FileAccess::kRead, f);
  if (last.count > 0) last.ad = FetchRecord(f, last.count);
  Close(f);
  return last;
}

std::optional<FoundAd> StoreAd(std::string_view data_file, int16_t n, const AdRecord& fetched,
                               const AdRecord& changed) {
  AdsLockScope lock;
  DosFile f;
  platform::FileCloser f_closer(f);
  int16_t count = OpenCounted(data_file, FileAccess::kReadWrite, f);
  // Where other nodes removed ads meanwhile, the caller's ad is looked for where it went.
  uint8_t on_disk[kAdRecordSize];
  const int16_t at = FindAd(f, count, n, fetched, on_disk);
  std::optional<FoundAd> stored;
  if (at != 0) {
    // Laid over the record as it is on disk, so the bytes nobody interprets stay.
    AdRecord ad = changed;
    std::memcpy(ad.raw.data(), on_disk, kAdRecordSize);
    uint8_t buf[kAdRecordSize];
    EncodeAdRecord(ad, buf);
    WriteRecordAt(f, at - 1, buf);
    stored = FoundAd{DecodeAdRecord(buf), at};
  }
  Close(f);
  return stored;
}

std::optional<int16_t> AppendAd(std::string_view data_file, int16_t category, const AdRecord& ad) {
  AdsLockScope lock;
  DosFile f;
  platform::FileCloser f_closer(f);
  OpenData(data_file, f);
  int64_t whole = SizeOf(f) / kAdRecordSize;
  if (whole >= kMaxAds) {
    // Ad numbers end at 32767: a further ad could never be shown, and counting would
    // put the next one over it. The category is full; nothing is stored or logged.
    Close(f);
    return std::nullopt;
  }
  // Written at the end of the whole records, so a torn record left by a crash is
  // overwritten rather than shifting every later record.
  uint8_t buf[kAdRecordSize];
  EncodeAdRecord(ad, buf);
  WriteRecordAt(f, whole, buf);
  Close(f);
  lock.Release();
  AppendPostEntry(ad, category);
  return static_cast<int16_t>(whole);
}

bool DeleteAd(std::string_view data_file, int16_t n, const AdRecord* expected, AdRecord* removed) {
  AdsLockScope lock;
  const std::string data(data_file);
  std::string backup = BackupFileName(data);
  if (!platform::FileExistsAnyAttr(backup)) {
    platform::RunTimeError(platform::kDosFileNotFound, backup);
  }
  DosFile f;
  platform::FileCloser f_closer(f);
  // Open for writing, so that a file that may not be changed fails before anything is.
  const int16_t count = OpenCounted(data, FileAccess::kReadWrite, f);
  int64_t at = n >= 1 && n <= count ? n : 0;
  uint8_t found[kAdRecordSize];
  if (expected != nullptr) {
    at = FindAd(f, count, n, *expected, found);
  } else if (at != 0 && removed != nullptr) {
    ReadRecordAt(f, static_cast<int16_t>(at), found);
  }
  Close(f);
  // The data file rewritten without ad `at` (with all of them when it is 0), the old
  // content kept as the backup; a crash at any point leaves the old or the new content.
  int64_t seen = 0;
  auto keep = [&](const uint8_t*) { return ++seen != at; };
  std::vector<PendingRewrite> one(1);
  CheckFile(WriteRewriteTemp(data, keep, one.front()), RewriteTempName(data));
  std::string failed;
  if (int e = CommitRewrites(one, failed)) CheckFile(e, failed);
  FinishRewrite(one.front());
  if (at != 0 && removed != nullptr) *removed = DecodeAdRecord(found);
  return at != 0;
}

std::string RewriteTempName(std::string_view data_file) { return Stem(data_file) + ".TMP"; }
std::string BackupTempName(std::string_view data_file) { return Stem(data_file) + ".OLD"; }

int WriteRewriteTemp(std::string_view data_file, const RecordFilter& keep, PendingRewrite& p) {
  p.data_file = std::string(data_file);
  std::string name = RewriteTempName(data_file);
  DosFile in;
  platform::FileCloser in_closer(in);
  CheckFile(platform::FileOpen(data_file, FileAccess::kRead, in), data_file);
  // Every whole record, also those past the last ad number that another program may
  // have written: a rewrite drops only what `keep` refuses.
  int64_t count = SizeOf(in) / kAdRecordSize;
  TempFileBegun(name);
  int e = platform::FileCreate(name, p.temp);
  // Records go through one buffer, whatever the size of the category.
  constexpr int64_t kBufferRecords = 256;
  std::vector<uint8_t> buf(static_cast<size_t>(std::min(count, kBufferRecords)) * kAdRecordSize);
  for (int64_t first = 0; e == 0 && first < count; first += kBufferRecords) {
    int64_t n = std::min(kBufferRecords, count - first);
    size_t bytes = static_cast<size_t>(n) * kAdRecordSize, done = 0;
    CheckFile(platform::FileReadAt(in, first * kAdRecordSize, buf.data(), bytes, done), in.path);
    if (done != bytes) platform::RunTimeError(platform::kDosReadPastEnd, in.path);
    size_t kept = 0;
    for (size_t off = 0; off < bytes; off += kAdRecordSize) {
      if (!keep(buf.data() + off)) continue;
      if (kept != off) std::memmove(buf.data() + kept, buf.data() + off, kAdRecordSize);
      kept += kAdRecordSize;
    }
    if (kept > 0) e = platform::FileWrite(p.temp, buf.data(), kept, done);
  }
  Close(in);
  if (e == 0) p.commit = platform::FileCommitBegin(p.temp);
  return e;
}

namespace {

// A second name for the old content of a data file, which FinishRewrite moves onto the
// backup name in one step; the data file keeps its old content throughout.
int NameOldContent(const std::string& data_file) {
  std::string old_link = BackupTempName(data_file);
  TempFileBegun(old_link);
  int e = platform::FileLinkNew(data_file, old_link);
  if (e == platform::kDosFileExists) {
    // Left by a rewrite that did not finish: the lock is ours, so nobody else's.
    e = platform::FileDelete(old_link);
    if (e != 0 && e != platform::kDosFileNotFound) return e;
    e = platform::FileLinkNew(data_file, old_link);
  }
  if (e == 0) return 0;
  // A file system without links: copy instead.
  DosFile in, out;
  platform::FileCloser in_closer(in);
  platform::FileCloser out_closer(out);
  CheckFile(platform::FileOpen(data_file, FileAccess::kRead, in), data_file);
  int64_t size = SizeOf(in);
  e = platform::FileCreate(old_link, out);
  std::vector<uint8_t> buf(64 * 1024);
  for (int64_t pos = 0; e == 0 && pos < size; pos += static_cast<int64_t>(buf.size())) {
    size_t want = static_cast<size_t>(std::min<int64_t>(size - pos, buf.size())), got = 0;
    CheckFile(platform::FileReadAt(in, pos, buf.data(), want, got), data_file);
    size_t written = 0;
    e = platform::FileWrite(out, buf.data(), got, written);
  }
  Close(in);
  if (e == 0) e = platform::FileCommit(out);
  if (out.IsOpen()) {
    int c = platform::FileClose(out);
    if (e == 0) e = c;
  }
  return e;
}

}  // namespace

int CommitRewrites(std::vector<PendingRewrite>& pending, std::string& failed_file) {
  for (PendingRewrite& p : pending) {
    int e = p.commit.Wait();
    if (e == 0) e = platform::FileClose(p.temp);
    if (e != 0) {
      failed_file = RewriteTempName(p.data_file);
      return e;
    }
    if (int e = NameOldContent(p.data_file)) {
      failed_file = BackupTempName(p.data_file);
      return e;
    }
  }
  return 0;
}

void FinishRewrite(PendingRewrite& p) {
  std::string temp_name = RewriteTempName(p.data_file);
  std::string old_link = BackupTempName(p.data_file);
  // Both are moves of existing names onto existing names: nothing to allocate. The
  // directory is not synced: losing the renames to a power cut leaves the old content,
  // one of the two allowed outcomes, and a sync per rewrite would cost as much as the
  // rewrite itself.
  CheckFile(platform::FileReplace(old_link, BackupFileName(p.data_file)), old_link);
  TempFileDone(old_link);
  CheckFile(platform::FileReplace(temp_name, p.data_file), temp_name);
  TempFileDone(temp_name);
}

void AbandonRewrite(PendingRewrite& p) {
  // Given up after a failure that is being reported; a file that stays is a left-over
  // that a later start removes.
  (void)p.commit.Wait();
  if (p.temp.IsOpen()) (void)platform::FileClose(p.temp);
  for (const std::string& name : {RewriteTempName(p.data_file), BackupTempName(p.data_file)}) {
    (void)platform::FileDelete(name);
    TempFileDone(name);
  }
}

}  // namespace ads
