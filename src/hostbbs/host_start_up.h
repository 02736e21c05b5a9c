// Start-up of the host BBS data access modules, in the program's fixed order.
#pragma once

#include "hostbbs/shared_file.h"

namespace hostbbs {

// Takes the sink for this layer's words to the sysop, detects the multitasker, sets
// the shared open mode, reads the DOS version, clears the modules' state and installs
// their exit steps.
void HostStartUp(HostSink sink);

}  // namespace hostbbs
