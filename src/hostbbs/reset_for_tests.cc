#include "hostbbs/reset_for_tests.h"

#include "hostbbs/host_config.h"
#include "hostbbs/host_memory.h"
#include "hostbbs/message_base.h"
#include "hostbbs/save_message.h"
#include "hostbbs/shared_file.h"
#include "hostbbs/subboards.h"
#include "hostbbs/tasker.h"
#include "hostbbs/users.h"
#include "platform/reset_for_tests.h"

namespace hostbbs {

void ResetForTests() {
  platform::ResetForTests();
  ResetLayerForTests();
}

void ResetLayerForTests() {
  TaskerInit();
  SharedFileReset();
  SetHostSink({});
  SetHostLineObserverForTest(nullptr);
  HostConfigReset();
  // A save cut short leaves header records and cached writes waiting.
  DropUnwrittenSave();
  MessageBaseReset(1);
  UsersReset();
  SubboardsReset();
  ResetAllocatedBytes();
}

}  // namespace hostbbs
