// The host data layer's process-wide state back to its start value, for tests: the
// platform layer's first, then the sink and sysop-line observer, and the layer's own
// modules: the tasker, shared-file state, configuration, a save under way, message
// base (random seed 1), users, subboard lists and the count of cache memory.
#pragma once

namespace hostbbs {

void ResetForTests();
// This layer's part alone, for a program whose lower layers are reset already (the
// door kit resets the platform layer with its own).
void ResetLayerForTests();

// The layer's own modules alone, as the next start of the door finds the host: for a
// test of the ads that starts the host afresh while its call goes on. The platform,
// the sink and the sysop-line observer are left as they are.
void ResetHostLayerForTests();

}  // namespace hostbbs
