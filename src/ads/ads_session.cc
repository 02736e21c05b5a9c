#include "ads/ads_session.h"

#include "ads/module_resets.h"

namespace ads {

AdsSession& Ads() {
  static AdsSession s;
  return s;
}

void ResetAdsSession() { Ads() = AdsSession{}; }

}  // namespace ads
