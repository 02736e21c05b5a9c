#include "hostbbs/host_start_up.h"

namespace hostbbs {
void HostStartUp() {}
}  // namespace hostbbs
