// The host layer modules' own resets: for this layer's start-up and its reset for
// tests alone. A test resets the layer through hostbbs/reset_for_tests.h.
#pragma once

#include <cstdint>

namespace hostbbs {

// No multitasker, the idle call in use, the DOS clock for pauses.
void TaskerInit();
// Clears the shared-file state without installing anything.
void SharedFileReset();
// Files closed, directory empty, record zeroed.
void HostConfigReset();
// Clean state without exit steps; `seed` fixes the identifiers' random part.
void MessageBaseReset(uint32_t seed);
// Both files closed, without an exit step.
void UsersReset();
// Forgets every subboard list without closing or installing anything.
void SubboardsReset();
// The count of cache memory back to 0, once the modules that hold caches are reset.
void ResetAllocatedBytes();

}  // namespace hostbbs
