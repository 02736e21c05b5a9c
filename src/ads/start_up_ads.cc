#include "ads/start_up_ads.h"

#include <string>

#include "ads/ad_record.h"
#include "ads/ads_file.h"
#include "ads/ads_lock.h"
#include "ads/ads_log.h"
#include "ads/ads_session.h"
#include "ads/daily_maintenance.h"
#include "ads/date_number.h"
#include "ads/reader_file.h"
#include "ads/rules.h"
#include "ads/temp_files.h"
#include "doorkit/door_session.h"
#include "platform/bytes.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/file_link.h"
#include "platform/system.h"

namespace ads {
namespace {

// Creates `name` holding `bytes` when no file of that name exists. The content is
// written under a temporary name and then linked into place, so another node never
// sees the file empty, and one that a node made meanwhile is left as it is.
void CreateIfMissing(const std::string& name, const std::string& bytes) {
  if (platform::FileExistsAnyAttr(name)) return;
  platform::DosFile f;
  if (bytes.empty()) {
    int e = platform::FileCreateNew(name, f);
    if (e == platform::kDosFileExists) return;
    CheckFile(e, name);
    CheckFile(platform::FileClose(f), name);
    return;
  }
  std::string temp = name + "." + std::to_string(platform::ProcessId());
  TempFileBegun(temp);
  CheckFile(platform::FileCreate(temp, f), temp);
  size_t done = 0;
  CheckFile(platform::FileWrite(f, bytes.data(), bytes.size(), done), temp);
  CheckFile(platform::FileCommit(f), temp);
  CheckFile(platform::FileClose(f), temp);
  int e = platform::FileLinkNew(temp, name);
  if (e != 0 && e != platform::kDosFileExists) {
    // No links on this file system: fall back to a plain move.
    if (!platform::FileExistsAnyAttr(name)) CheckFile(platform::FileReplace(temp, name), temp);
  }
  // A name left behind is removed by a later start, once this process has ended.
  (void)platform::FileDelete(temp);
  TempFileDone(temp);
}

}  // namespace

void StartUpAds() {
  Rules().AnonymousAllowed = false;
  Ads().QuitRequested = false;
  LoadRules();
  CreateIfMissing(kLogFileName, "");
  int32_t today = TodayDateNumber();
  uint8_t rec[kReaderRecordSize];
  EncodeReaderRecord({doorkit::Session().UserName.substr(0, kReaderNameWidth), today}, rec);
  CreateIfMissing(kReaderFileName, std::string(reinterpret_cast<char*>(rec), sizeof rec));
  uint8_t date[4];
  platform::PutI32(date, today);
  CreateIfMissing(kDateFileName, std::string(reinterpret_cast<char*>(date), sizeof date));
  // A lock.rec whose holder is gone is removed; one a living node holds is not.
  RemoveStaleAdsLock();
  RemoveLeftOverTempFiles();
  DailyMaintenance();
}

}  // namespace ads
