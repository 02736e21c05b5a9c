// The host data layer's process-wide state back to its start value, for tests: the
// door kit's (and the platform layer's) first, then the tasker, shared-file state and
// sysop-line observer, configuration, a save under way, users, message base (random
// seed 1), subboard lists and the count of cache memory.
#pragma once

namespace hostbbs {

void ResetForTests();

}  // namespace hostbbs
