#include "hostbbs/host_start_up.h"

#include "hostbbs/host_config.h"
#include "hostbbs/shared_file.h"
#include "hostbbs/tasker.h"

namespace hostbbs {

void HostStartUp() {
  TaskerInit();
  // Open mode, DOS version, clean error state, and the I/O report as the last of this
  // layer's exit steps (the closing steps installed later run before it).
  SharedFileStartUp();
  HostConfigReset();
}

}  // namespace hostbbs
