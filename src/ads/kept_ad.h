// An ad whose store fails is not lost with the call: its text is kept for the sysop,
// and the caller is told so before the door ends.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "ads/ad_record.h"

namespace ads {

// Runs `save` (a store of `ad`, of `category`) and returns its result. When it ends
// the program with a run-time error, the ad is kept first, in a new file
// unsaved-ad-<date>-<time>.txt in the door's directory, or, when not even that can be
// written, on the sysop's lines; the caller gets one line saying which; then the end
// goes on.
bool SaveKeepingTheAd(const AdRecord& ad, int16_t category, const std::function<bool()>& save);

// The text a kept ad is written as: category, poster, date, heading, the five lines.
std::string KeptAdText(const AdRecord& ad, int16_t category);

}  // namespace ads
