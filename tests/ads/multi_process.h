// Child processes for the tests of several nodes: each runs a body in its own lock
// state and exits with 0 when the body returned, 1 on a program end.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "ads/ads_lock.h"
#include "ads/ads_session.h"
#include "platform/program_end.h"

namespace adstest {

inline pid_t StartChild(const std::function<void()>& body) {
  pid_t pid = fork();
  if (pid == 0) {
    ads::ResetAdsLockAfterFork();
    int code = 0;
    try {
      body();
    } catch (const platform::ProgramEnd&) {
      code = 1;
    }
    platform::RunExitSteps();
    _exit(code);
  }
  return pid;
}

// The child's exit code, or 128 + signal.
inline int WaitChild(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

}  // namespace adstest
