// The per-call state of the ads application.
#pragma once

#include <cstdint>

namespace ads {

enum class AdsMode { kRead, kPost, kEdit };

struct AdsSession {
  AdsMode MenuMode = AdsMode::kRead;
  int16_t CurrentCategory = 0;
  int16_t CategoryAdCount = 0;
  int16_t CurrentAdNumber = 0;
  bool QuitRequested = false;
};

AdsSession& Ads();
void ResetAdsSession();

}  // namespace ads
