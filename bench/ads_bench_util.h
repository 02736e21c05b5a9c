// Shared pieces of the ads benchmarks: a monotonic clock and a fresh current
// directory. Their nodes are child processes started as the tests of several nodes
// start theirs (ads/multi_process.h).
#pragma once

#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace adsbench {

inline int64_t NowNs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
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
