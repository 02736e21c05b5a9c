// rules.dat: anonymity, retention and the categories, read once at start-up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ads {

struct AdsRules {
  bool AnonymousAllowed = false;
  int16_t RetentionMonths = 0;
};

// The rules in memory for the whole call.
AdsRules& Rules();

}  // namespace ads
