// Start-up of the host BBS data access modules, in the program's fixed order.
#pragma once

namespace hostbbs {

// Detects the multitasker, sets the shared open mode, reads the DOS version, clears
// the modules' state and installs their exit steps.
void HostStartUp();

}  // namespace hostbbs
