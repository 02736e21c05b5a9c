// Editing and deleting the caller's own ads.
#pragma once

#include "ads/ad_record.h"

namespace ads {

// Lists the caller's ads in the current category and edits or deletes one.
void EditOwnAds();

}  // namespace ads
