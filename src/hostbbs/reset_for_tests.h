// The host data layer's process-wide state back to its start value, for tests: the
// platform layer's first, then the tasker, shared-file state, sink and sysop-line
// observer, configuration, a save under way, users, message base (random seed 1),
// subboard lists and the count of cache memory.
#pragma once

namespace hostbbs {

void ResetForTests();
// This layer's part alone, for a program whose lower layers are reset already (the
// door kit resets the platform layer with its own).
void ResetLayerForTests();

}  // namespace hostbbs
