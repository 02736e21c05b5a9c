// zorvik.log: every posted ad and every reply, in entries of nine CR LF lines.
#pragma once

#include <string>
#include <vector>

#include "ads/ad_record.h"
#include "ads/ads_session.h"

namespace ads {

constexpr const char* kLogFileName = "zorvik.log";
constexpr const char* kRuler70 =
    "=========|=========|=========|=========|=========|=========|=========|";

// The post entry for `ad`, posted in `category`, under the AdsLock.
void AppendPostEntry(const AdRecord& ad, int category);
// The reply entry for `reply` to `ad`, under the AdsLock: `replier` replied (the
// caller's UserName, or the sender of a reply from another board).
void AppendReplyEntry(const std::string& replier, const AdRecord& ad, const ReplyDraft& reply);
// The entry for an ad of `category` that UserName removed outside the menus (the
// sysop's command), under the AdsLock: "D date user deleted an ad of poster - name",
// then the ad's five lines between the rulers, as a post entry holds them.
void AppendDeleteEntry(const AdRecord& ad, int category);

}  // namespace ads
