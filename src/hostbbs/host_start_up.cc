#include "hostbbs/host_start_up.h"

#include <utility>

#include "hostbbs/host_config.h"
#include "hostbbs/message_base.h"
#include "hostbbs/module_resets.h"
#include "hostbbs/shared_file.h"
#include "hostbbs/subboards.h"
#include "hostbbs/tasker.h"
#include "hostbbs/users.h"

namespace hostbbs {

void HostStartUp(HostSink sink) {
  SetHostSink(std::move(sink));
  TaskerInit();
  // Open mode, DOS version, clean error state, and the I/O report as the first of
  // this layer's exit steps, so that it runs after the closing steps installed below
  // (and after the subboard lists', installed at their first use).
  SharedFileStartUp();
  HostConfigReset();
  UsersStartUp();
  MessageBaseStartUp();
  SubboardsReset();
}

}  // namespace hostbbs
