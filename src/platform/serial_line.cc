#include "platform/serial_line.h"

#include "platform/system.h"

namespace platform {

bool AnyLineUsesStdio() {
  for (int n = 1; n <= 4; ++n) {
    auto v = GetEnv("ZORVIK_COM" + std::to_string(n));
    if (v && *v == "stdio") return true;
  }
  return false;
}

}  // namespace platform
