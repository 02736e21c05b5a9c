#include "ads/daily_maintenance.h"

#include <string>
#include <vector>

#include "ads/ads_file.h"
#include "ads/ads_lock.h"
#include "ads/date_number.h"
#include "ads/rules.h"
#include "doorkit/console.h"
#include "doorkit/key_input.h"
#include "doorkit/local_screen.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_path.h"
#include "platform/file_link.h"
#include "platform/program_end.h"
#include "platform/system.h"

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
  return GetInt32(b);
}

void WaitForEnter() {
  while (doorkit::DoorGetKey() != 13) {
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

void ExpireAds() {
  const AdsRules& r = Rules();
  int32_t today = TodayDateNumber();
  std::vector<std::string> done;  // data files already handled (names may be shared)
  for (int i = 1; i <= r.CategoryCount; ++i) {
    const std::string& data = r.DataFileNames[i];
    bool seen = false;
    for (const std::string& d : done) seen = seen || platform::SameNameIgnoringCase(d, data);
    if (seen) {
      // A second category on the same file: rewriting it again would change nothing
      // but the backup, and the first rewrite's backup is the right one.
      continue;
    }
    done.push_back(data);
    // Each category's rewrite under the lock, so two nodes starting on a new day
    // cannot interleave their rewrites, nor one of them with another node's change.
    AcquireAdsLock();
    if (CountAds(data) == 0) {
      ReleaseAdsLock();
      continue;
    }
    if (!platform::FileExistsAnyAttr(BackupFileName(data))) {
      platform::RunTimeError(platform::kDosFileNotFound, BackupFileName(data));
    }
    std::vector<uint8_t> old = ReadAllRecords(data);
    std::vector<uint8_t> kept;
    kept.reserve(old.size());
    for (size_t off = 0; off + kAdRecordSize <= old.size(); off += kAdRecordSize) {
      int32_t posted = GetInt32(old.data() + off + kPostDateOffset);
      if (!IsExpiredOn(posted, today, r.RetentionMonths)) {
        kept.insert(kept.end(), old.begin() + off, old.begin() + off + kAdRecordSize);
      }
    }
    platform::DosFile temp;
    WriteRewriteTemp(data, kept, temp);
    FinishRewrite(data, temp);
    ReleaseAdsLock();
    doorkit::LocalWrite(" .");
  }
}

void WriteDateFile(int32_t date) {
  uint8_t b[4];
  PutInt32(b, date);
  // Built beside and moved into place, so no node ever reads a date.dat cut short.
  std::string temp = std::string(kDateFileName) + "." + std::to_string(platform::ProcessId());
  platform::DosFile f;
  CheckFile(platform::FileCreate(temp, f), temp);
  size_t done = 0;
  CheckFile(platform::FileWrite(f, b, 4, done), temp);
  CheckFile(platform::FileCommit(f), temp);
  CheckFile(platform::FileClose(f), temp);
  CheckFile(platform::FileReplace(temp, kDateFileName), temp);
  // A lost rename only makes the maintenance run once more.
}

void DailyMaintenance() {
  int32_t last = ReadDateFile();
  int32_t today = TodayDateNumber();
  if (today <= last) return;
  doorkit::DoorWrite("Please wait while the daily maintenance is being performed.");
  ExpireAds();
  WriteDateFile(today);
  doorkit::DoorWriteLn("");
  doorkit::DoorWrite("Please press <Enter> to continue.");
  WaitForEnter();
}

}  // namespace ads
