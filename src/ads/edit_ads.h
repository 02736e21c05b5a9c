// Editing and deleting the caller's own ads.
#pragma once

#include "ads/ad_record.h"

namespace ads {

// Lists the caller's ads in the current category and edits or deletes one.
void EditOwnAds();
// The edit screen of the current ad; returns on Q.
void EditAd();

// An ad is the caller's own when its poster is the caller's name cut to 30.
bool IsOwnAd(const AdRecord& ad);

}  // namespace ads
