#include "hostbbs/host_memory.h"

#include "platform/system.h"

namespace hostbbs {
namespace {
int64_t g_allocated = 0;
}

int64_t MemAvail() {
  int64_t free = platform::FreeMemoryBytes() - g_allocated;
  return free > 0 ? free : 0;
}

int64_t MaxAvail() { return MemAvail(); }

void NoteAllocated(int64_t bytes) { g_allocated += bytes; }

void NoteFreed(int64_t bytes) {
  g_allocated -= bytes;
  if (g_allocated < 0) g_allocated = 0;
}

int64_t HostAllocatedBytes() { return g_allocated; }

}  // namespace hostbbs
