// A copy of the bundled example directory for a whole-program benchmark, removed again
// when the benchmark is done.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <string>

struct ExampleCopy {
  std::string dir;
  ExampleCopy() {
    char tmpl[] = "/tmp/zorvik-bench-XXXXXX";
    dir = mkdtemp(tmpl);
    std::string cmd = std::string("cp -R '") + ZORVIK_SOURCE_DIR + "/examples/.' '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) std::abort();
  }
  ~ExampleCopy() {
    std::string cmd = "rm -rf '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) std::abort();
  }
  ExampleCopy(const ExampleCopy&) = delete;
  ExampleCopy& operator=(const ExampleCopy&) = delete;
};
