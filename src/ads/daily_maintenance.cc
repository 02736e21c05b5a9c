#include "ads/daily_maintenance.h"

#include <string>
#include <vector>

#include "ads/ads_file.h"
#include "ads/ads_lock.h"
#include "ads/date_number.h"
#include "ads/echo_ads.h"
#include "ads/echo_settings.h"
#include "ads/rules.h"
#include "ads/temp_files.h"
#include "doorkit/console.h"
#include "doorkit/key_input.h"
#include "doorkit/local_screen.h"
#include "platform/bytes.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_path.h"
#include "platform/file_link.h"
#include "platform/program_end.h"

namespace ads {
namespace {

int32_t ReadDateFile() {
  platform::DosFile f;
  CheckFile(platform::FileOpen(kDateFileName, platform::FileAccess::kRead, f), kDateFileName);
  uint8_t b[4];
  size_t done = 0;
  CheckFile(platform::FileReadAt(f, 0, b, 4, done), kDateFileName);
  if (done != 4) platform::RunTimeError(platform::kDosReadPastEnd, kDateFileName);
  CheckFile(platform::FileClose(f), kDateFileName);
  return platform::GetI32(b);
}

void WaitForEnter() {
  while (doorkit::DoorGetKey() != 13) {
  }
}

// The entries of the ads a pass removed go with them, in one rewrite of echo-ads.dat.
// An entry holds its record's post date, so the entries past the retention are those
// of the ads just expired (and of any removed otherwise that no ad can match again).
// With the AdsLock held; a failure is told and leaves the entries as they were.
void DropExpiredEntries(int32_t today, int months) {
  if (!platform::FileExistsAnyAttr(kEchoSettingsFile)) return;
  EchoAdsFile f;
  if (!ReadEchoAds(f)) {
    doorkit::SysopLine(std::string("Ads echo: cannot read ") + kEchoAdsFile +
                       ": the entries of expired ads are kept");
    return;
  }
  const size_t before = f.entries.size();
  std::erase_if(f.entries,
                [&](const EchoAdEntry& e) { return IsExpiredOn(e.post_date, today, months); });
  if (f.entries.size() == before) return;
  if (int e = WriteEchoAds(f)) {
    doorkit::SysopLine(std::string("Ads echo: cannot write ") + kEchoAdsFile + ": " +
                       platform::DosErrorMeaning(e) + "; the entries of expired ads are kept");
  }
}

}  // namespace

bool IsExpiredOn(int32_t post_date, int32_t today, int retention_months) {
  int32_t age =
      12 * (today / 10000 - post_date / 10000) + (today % 10000) / 100 - (post_date % 10000) / 100;
  return age > retention_months;
}

bool IsAdExpired(const AdRecord& ad) {
  return IsExpiredOn(ad.PostDate, TodayDateNumber(), Rules().RetentionMonths);
}

bool ExpireAds() {
  const AdsRules& r = Rules();
  int32_t today = TodayDateNumber();
  int months = r.RetentionMonths;
  // One hold of the lock for the whole pass, so two nodes starting on a new day
  // cannot interleave their rewrites, nor one of them with another node's change.
  AdsLockScope lock;
  std::vector<std::string> files;  // non-empty data files, each once (names may be shared)
  for (int i = 1; i <= r.CategoryCount; ++i) {
    const std::string& data = r.DataFileNames[i];
    bool seen = false;
    for (const std::string& d : files) seen = seen || platform::SameNameIgnoringCase(d, data);
    // A second category on the same file: rewriting it again would change nothing
    // but the backup, and the first rewrite's backup is the right one.
    if (seen || CountAds(data) == 0) continue;
    files.push_back(data);
  }
  for (const std::string& data : files) {
    if (!platform::FileExistsAnyAttr(BackupFileName(data))) {
      platform::RunTimeError(platform::kDosFileNotFound, BackupFileName(data));
    }
  }
  auto keep = [&](const uint8_t* rec) {
    return !IsExpiredOn(platform::GetI32(rec + kPostDateOffset), today, months);
  };
  std::vector<PendingRewrite> pending;
  pending.reserve(files.size());
  // A full disk gives the whole pass up; any other failure ends the program, and the
  // exit steps remove the temporary files.
  auto give_up = [&](int err, const std::string& file) {
    if (err != platform::kDosDiskWriteError) platform::RunTimeError(err, file);
    for (PendingRewrite& p : pending) AbandonRewrite(p);
    lock.Release();
    doorkit::SysopLine("Daily maintenance not done: the disk is full (" + file +
                       "); every category is as it was");
    return false;
  };
  // All new files written (their writeback under way), then all committed, then all
  // moved into place: the disk works on them together rather than one at a time.
  for (const std::string& data : files) {
    pending.emplace_back();
    if (int e = WriteRewriteTemp(data, keep, pending.back())) {
      return give_up(e, RewriteTempName(data));
    }
    doorkit::LocalWrite(" .");
  }
  std::string failed;
  if (int e = CommitRewrites(pending, failed)) return give_up(e, failed);
  for (PendingRewrite& p : pending) FinishRewrite(p);
  DropExpiredEntries(today, months);
  return true;
}

namespace {
// Writes `date` over the day in date.dat (or makes the file anew when it has gone);
// a reader never sees it cut short. 0, or the error of an open, create or write that
// failed (nothing then changed), with the file it concerns in `file`; other failures
// end the program.
int WriteDateFile(int32_t date, std::string& file) {
  uint8_t b[4];
  platform::PutI32(b, date);
  platform::DosFile f;
  platform::FileCloser f_closer(f);
  file = kDateFileName;
  int e = platform::FileOpen(kDateFileName, platform::FileAccess::kReadWrite, f);
  if (e == 0) {
    // Four bytes over the four that are there: no instant at which the file is cut
    // short and nothing to allocate, so a crash leaves the old day or the new. Not
    // synced: a day lost to a power cut only makes the maintenance run once more.
    size_t done = 0;
    e = platform::FileWriteAt(f, 0, b, 4, done);
    int c = platform::FileClose(f);
    return e != 0 ? e : c;
  }
  if (e != platform::kDosFileNotFound && e != platform::kDosAccessDenied) return e;
  // Gone since it was read, or not to be written in place: made anew beside and moved
  // into place, so no node ever reads a date.dat cut short.
  std::string temp = ProcessTempName(kDateFileName);
  file = temp;
  TempFileBegun(temp);
  e = platform::FileCreate(temp, f);
  size_t done = 0;
  if (e == 0) e = platform::FileWrite(f, b, 4, done);
  if (e == 0) e = platform::FileCommit(f);
  if (f.IsOpen()) {
    int c = platform::FileClose(f);
    if (e == 0) e = c;
  }
  if (e != 0) {
    (void)platform::FileDelete(temp);  // the error is returned; a later start removes a left-over
    TempFileDone(temp);
    return e;
  }
  CheckFile(platform::FileReplace(temp, kDateFileName), temp);
  TempFileDone(temp);
  // A lost rename only makes the maintenance run once more.
  return 0;
}
}  // namespace

bool MaintainAdsNow() {
  int32_t today = TodayDateNumber();
  // A pass that could not be written is not marked done: the next start tries again.
  if (!ExpireAds()) return false;
  std::string file;
  int e = WriteDateFile(today, file);
  if (e == platform::kDosDiskWriteError) {
    doorkit::SysopLine("Daily maintenance not marked done: the disk is full (" + file + ")");
    return false;
  }
  CheckFile(e, file);
  return true;
}

void DailyMaintenance() {
  int32_t last = ReadDateFile();
  int32_t today = TodayDateNumber();
  if (today <= last) return;
  doorkit::DoorWrite("Please wait while the daily maintenance is being performed.");
  (void)MaintainAdsNow();  // a failure has been told, and the next start tries again
  doorkit::DoorWriteLn("");
  doorkit::DoorWrite("Please press <Enter> to continue.");
  WaitForEnter();
}

}  // namespace ads
