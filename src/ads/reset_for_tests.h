// All of the program's process-wide state back to its start value, for tests: the
// door kit's (and so the platform layer's) first, then the host data layer's with the
// door's sink for its words to the sysop, then the ads session, rules, AdsLock with the rewrite
// files begun under it, and the reply command's time limit. Files on disk are not touched.
#pragma once

namespace ads {

void ResetForTests();

}  // namespace ads
