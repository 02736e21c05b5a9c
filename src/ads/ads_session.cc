/*
 * Holds the process's one session state, made on first use, and sets its current ad.
 */
#include "ads/ads_session.h"

#include "ads/module_resets.h"
#include "ads/rules.h"

namespace ads {

AdsSession& Ads() {
  static AdsSession s;
  return s;
}

void ResetAdsSession() { Ads() = AdsSession{}; }

const std::string& CurrentDataFile() { return Rules().DataFileNames[Ads().CurrentCategory]; }

// Both copies start equal, so a later change to CurrentAd leaves the ad as read in FetchedAd.
void MakeCurrent(const AdRecord& ad) {
  AdsSession& a = Ads();
  a.CurrentAd = ad;
  a.FetchedAd = ad;
}

void MakeCurrent(const AdRecord& ad, int16_t number) {
  MakeCurrent(ad);
  Ads().CurrentAdNumber = number;
}

}  // namespace ads
