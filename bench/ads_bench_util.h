// Shared pieces of the ads benchmarks: child processes in the current directory, and
// a monotonic clock.
#pragma once

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

#include "ads/ads_lock.h"
#include "platform/program_end.h"

namespace adsbench {

inline int64_t NowNs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Runs `body` in a child process with its own lock state; exits 0 unless it ended
// the program.
inline pid_t Child(const std::function<void()>& body) {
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

inline bool WaitOk(pid_t pid) {
  int st = 0;
  return waitpid(pid, &st, 0) == pid && WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

// A fresh directory that is the current one while the object lives.
struct BenchDir {
  std::string path, old;
  BenchDir() {
    char buf[4096];
    old = getcwd(buf, sizeof buf) ? buf : "/";
    std::string tmpl = "/tmp/zorvik-bench-XXXXXX";
    path = mkdtemp(tmpl.data());
    if (chdir(path.c_str()) != 0) std::abort();
  }
  ~BenchDir() {
    if (chdir(old.c_str()) != 0) std::abort();
    std::string cmd = "rm -rf '" + path + "'";
    if (std::system(cmd.c_str()) != 0) std::abort();
  }
};

}  // namespace adsbench
