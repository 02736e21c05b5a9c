// The ads modules' own resets, for this layer's ResetForTests alone: a test resets
// the whole program through ads/reset_for_tests.h, never one module.
#pragma once

namespace ads {

// The call's state as before the caller came in.
void ResetAdsSession();
// No rules read.
void ResetRules();

}  // namespace ads
