#include "hostbbs/reset_for_tests.h"

#include "hostbbs/module_resets.h"
#include "hostbbs/save_message.h"
#include "hostbbs/shared_file.h"
#include "platform/reset_for_tests.h"

namespace hostbbs {

void ResetForTests() {
  platform::ResetForTests();
  ResetLayerForTests();
}

void ResetLayerForTests() {
  SetHostSink({});
  SetHostLineObserverForTest(nullptr);
  ResetHostLayerForTests();
}

void ResetHostLayerForTests() {
  TaskerInit();
  SharedFileReset();
  HostConfigReset();
  // A save cut short leaves header records and cached writes waiting.
  DropUnwrittenSave();
  MessageBaseReset(1);
  UsersReset();
  SubboardsReset();
  ResetAllocatedBytes();
}

}  // namespace hostbbs
