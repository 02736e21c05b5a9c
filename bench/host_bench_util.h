// Shared pieces of the host-file benchmarks: one temporary directory for the whole
// run, a host's configuration laid out in it, and a main that removes it again.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "hostbbs/host_config.h"
#include "hostbbs/host_layout.h"
#include "hostbbs/reset_for_tests.h"
#include "hostbbs/shared_file.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/system.h"

namespace hostbench {

// The run's directory, made on the first call.
inline const std::string& RunDir() {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/zorvik-hostbench-XXXXXX";
    return std::string(mkdtemp(tmpl));
  }();
  return dir;
}

// Makes the run's directory the current one and lays out a host's configuration in
// it, with its data in data\ and an empty mail\; the tasker and the shared files start
// fresh, `multinode` as on a board of several nodes. The configuration is not opened.
inline void LayOutHost(bool multinode) {
  if (chdir(RunDir().c_str()) != 0) abort();
  for (const char* d : {"data", "mail"}) {
    const int rc = platform::MakeDirectory(d);
    if (rc != 0 && rc != platform::kDosFileExists) abort();  // there from an earlier lay-out
  }
  hostbbs::ResetHostLayerForTests();
  hostbbs::SharedFiles().MultinodeEnabled = multinode;
  hostbbs::ConfigLayout c;
  c.data_directory = "data\\";
  hostbbs::LayOutConfig("", c);
}

// Runs the benchmarks named on the command line; the files laid out for them are
// removed again.
inline int RunBenchmarks(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const std::string& dir = RunDir();
  if (chdir("/") == 0) std::system(("rm -rf '" + dir + "'").c_str());
  return 0;
}

}  // namespace hostbench
