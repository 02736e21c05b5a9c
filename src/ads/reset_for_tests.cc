#include "ads/reset_for_tests.h"

#include "ads/ads_lock.h"
#include "ads/module_resets.h"
#include "ads/reply_command.h"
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
