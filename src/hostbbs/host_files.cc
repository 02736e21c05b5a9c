#include "hostbbs/host_files.h"

#include "hostbbs/host_config.h"
#include "hostbbs/message_base.h"
#include "hostbbs/save_message.h"
#include "hostbbs/users.h"

namespace hostbbs {
namespace {

// A close that fails again is not reported twice: the first failure is the one told.
void LetGoOfHostFiles() {
  platform::AfterFailure([] {
    DropUnwrittenSave();
    CloseBase();
    UsersClose();
    HostConfigClose();
  });
}

}  // namespace

platform::Status RunOnHostFiles(const std::function<platform::Status()>& work) {
  platform::Status status;
  const platform::Status ended = platform::StatusOf([&] { status = work(); });
  if (!ended.ok()) status = ended;
  if (!status.ok()) LetGoOfHostFiles();
  return status;
}

}  // namespace hostbbs
