// The scan of all categories for ads posted since the caller's previous scan.
#pragma once

namespace ads {

void ScanNewAds();

}  // namespace ads
