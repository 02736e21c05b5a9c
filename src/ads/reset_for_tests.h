// All of the program's process-wide state back to its start value, for tests: the
// host data layer's (and so the door kit's and the platform layer's) first, then the
// ads session, rules, AdsLock with the rewrite files begun under it, and the reply
// command's time limit. Files on disk are not touched.
#pragma once

namespace ads {

void ResetForTests();

}  // namespace ads
