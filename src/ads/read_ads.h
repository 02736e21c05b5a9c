// Reading the ads of one category, one per screen.
#pragma once

namespace ads {

// The reading session of the current category (at least one ad).
void BrowseAds();
// The current ad under CurrentAdNumber on a cleared screen.
void ShowAd();

}  // namespace ads
