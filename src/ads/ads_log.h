// zorvik.log: every posted ad and every reply, in entries of nine CR LF lines.
#pragma once

#include <string>
#include <vector>

namespace ads {

constexpr const char* kLogFileName = "zorvik.log";
constexpr const char* kRuler70 =
    "=========|=========|=========|=========|=========|=========|=========|";

// The post entry for the current ad, under the AdsLock.
void AppendPostEntry();
// The reply entry for the reply draft to the current ad, under the AdsLock.
void AppendReplyEntry();

}  // namespace ads
