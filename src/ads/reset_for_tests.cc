/*
 * Calls each module's own reset, the host layer first; the 0 brings back the default reply time
 * limit.
 */
#include "ads/reset_for_tests.h"

#include "ads/ads_lock.h"
#include "ads/ads_session.h"
#include "ads/reply_command.h"
#include "ads/rules.h"
#include "hostbbs/reset_for_tests.h"

namespace ads {

void ResetForTests() {
  hostbbs::ResetForTests();
  ResetAdsSession();
  ResetRules();
  ResetAdsLockAfterFork();
  SetReplyCommandTimeoutForTest(0);
}

}  // namespace ads
