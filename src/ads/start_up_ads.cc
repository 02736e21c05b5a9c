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
#include "ads/reply.h"
#include "ads/rules.h"
#include "ads/temp_files.h"
#include "doorkit/door_session.h"
#include "platform/bytes.h"

namespace ads {

void StartUpAds() {
  Rules().AnonymousAllowed = false;
  Ads().QuitRequested = false;
  LoadRules();
  CreateFileIfMissing(kLogFileName, "");
  int32_t today = TodayDateNumber();
  uint8_t rec[kReaderRecordSize];
  EncodeReaderRecord({doorkit::Session().UserName.substr(0, kReaderNameWidth), today}, rec);
  CreateFileIfMissing(kReaderFileName, std::string(reinterpret_cast<char*>(rec), sizeof rec));
  uint8_t date[4];
  platform::PutI32(date, today);
  CreateFileIfMissing(kDateFileName, std::string(reinterpret_cast<char*>(date), sizeof date));
  // A lock.rec whose holder is gone is removed; one a living node holds is not.
  RemoveStaleAdsLock();
  RemoveLeftOverTempFiles();
  KeepOrphanedLetters();
  DailyMaintenance();
}

}  // namespace ads
