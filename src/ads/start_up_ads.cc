#include "ads/start_up_ads.h"

#include <string>

#include "ads/ad_record.h"
#include "ads/ads_file.h"
#include "ads/ads_lock.h"
#include "ads/ads_log.h"
#include "ads/ads_session.h"
#include "ads/daily_maintenance.h"
#include "ads/date_number.h"
#include "ads/disk_room.h"
#include "ads/echo_import.h"
#include "ads/echo_netmail_delivery.h"
#include "ads/reader_file.h"
#include "ads/reply.h"
#include "ads/rules.h"
#include "ads/temp_files.h"
#include "ads/write_check.h"
#include "doorkit/door_session.h"
#include "platform/bytes.h"

namespace ads {

void StartUpAds() {
  Rules().AnonymousAllowed = false;
  Ads().QuitRequested = false;
  ReadRules();
  // Nothing is written before the door knows it can write all it will change.
  CheckDoorFilesWritable();
  CreateCategoryFiles();
  // On a disk with no room the files that hold bytes cannot be made; the caller comes
  // in to read all the same, and a start with room makes them.
  bool not_made = false;
  auto make = [&](const std::string& name, const std::string& bytes) {
    bool made = TryCreateFileIfMissing(name, bytes) == 0;
    not_made = not_made || !made;
    return made;
  };
  make(kLogFileName, "");
  int32_t today = TodayDateNumber();
  uint8_t rec[kReaderRecordSize];
  EncodeReaderRecord({doorkit::Session().UserName.substr(0, kReaderNameWidth), today}, rec);
  // An empty reader.dat needs no room and serves the scan, which adds the caller.
  if (!make(kReaderFileName, std::string(reinterpret_cast<char*>(rec), sizeof rec))) {
    make(kReaderFileName, "");
  }
  uint8_t date[4];
  platform::PutI32(date, today);
  bool dated = make(kDateFileName, std::string(reinterpret_cast<char*>(date), sizeof date));
  // A lock.rec whose holder is gone is removed; one a living node holds is not.
  RemoveStaleAdsLock();
  RemoveLeftOverTempFiles();
  CheckRoomAtLogon(not_made);
  KeepOrphanedLetters();
  // Without date.dat this start is as the very first: no maintenance is due yet.
  if (dated) DailyMaintenance();
  // The other boards' ads of the echo area, when the door takes part in one; on a disk
  // with no room they wait for a start with room rather than end the call. The replies
  // to ads here that came with them are delivered after, out of the import's lock.
  if (!Ads().NoRoomAtLogon) {
    ImportEchoAds();
    DeliverKeptNetmail();
  }
}

}  // namespace ads
