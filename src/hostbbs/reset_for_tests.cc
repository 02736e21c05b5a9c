#include "hostbbs/reset_for_tests.h"

#include "doorkit/reset_for_tests.h"
#include "hostbbs/module_resets.h"
#include "hostbbs/save_message.h"
#include "hostbbs/shared_file.h"

namespace hostbbs {

void ResetForTests() {
  doorkit::ResetForTests();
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
