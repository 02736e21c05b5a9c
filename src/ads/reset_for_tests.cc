/*
 * Resets the lower layers before the ads state; the host sink is set after the host layer's reset,
 * so the door's sink stands afterwards.
 */
#include "ads/reset_for_tests.h"

#include "ads/ads_lock.h"
#include "ads/host_sink.h"
#include "ads/module_resets.h"
#include "ads/reply_command.h"
#include "doorkit/reset_for_tests.h"
#include "hostbbs/reset_for_tests.h"

namespace ads {

void ResetForTests() {
  doorkit::ResetForTests();
  hostbbs::ResetLayerForTests();
  hostbbs::SetHostSink(DoorHostSink());
  ResetAdsSession();
  ResetRules();
  ResetAdsLockAfterFork();
  SetReplyCommandTimeoutForTest(0);
}

}  // namespace ads
