// The directories that several nodes share: the door's own and the host's.
#pragma once

namespace ads {

// Tells the sysop, once at start-up, when the door directory or the host's directory
// lies on a mount whose caches can serve other machines' records stale, and what
// setting is missing.
void WarnOfStaleCaches();

}  // namespace ads
