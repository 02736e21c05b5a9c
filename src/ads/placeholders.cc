// Placeholders until the ads application is written.
#include "ads/ads_session.h"
#include "ads/area_menu.h"
#include "ads/start_up_ads.h"
#include "ads/sysop_menu.h"

namespace ads {
AdsSession& Ads() {
  static AdsSession s;
  return s;
}
void ResetAdsSession() { Ads() = AdsSession{}; }
void StartUpAds() {}
void AreaMenu() {}
void SysopMenu() {}
}  // namespace ads

#include "ads/rules.h"
namespace ads {
AdsRules& Rules() {
  static AdsRules rules;
  return rules;
}
}  // namespace ads
