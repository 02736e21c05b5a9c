// Once a day, at the first start after the date changed: ads older than the
// retention period are removed. date.dat holds the day of the last run.
#pragma once

#include <cstdint>
#include <string>

#include "ads/ad_record.h"

namespace ads {

constexpr const char* kDateFileName = "date.dat";

void DailyMaintenance();
// The maintenance itself, whatever date.dat says: ExpireAds, then date.dat marked with
// today. False when the disk was too full for either (the sysop has been told; a pass
// not marked done runs again at the next start). Other failures end the program.
bool MaintainAdsNow();
// Rewrites every non-empty category without its expired ads, all under one hold of
// the AdsLock: every new file is written first, then all are committed, then moved
// into place. False when the disk is too full to write them: then every category is
// as it was and the sysop has been told. Other failures end the program.
bool ExpireAds();
// Older than RetentionMonths in calendar months (days not looked at), as of today.
bool IsAdExpired(const AdRecord& ad);
bool IsExpiredOn(int32_t post_date, int32_t today, int retention_months);

}  // namespace ads
