/*
 * Keeps one running total of the bytes noted as taken and subtracts it from the machine's free
 * memory, clamping both figures at zero.
 */
#include "hostbbs/host_memory.h"

#include "hostbbs/module_resets.h"
#include "platform/system.h"

namespace hostbbs {
namespace {
int64_t g_allocated = 0;
}

int64_t MachineFreeMemory() { return platform::FreeMemoryBytes(); }

int64_t MemAvailGiven(int64_t machine_free) {
  int64_t free = machine_free - g_allocated;
  // With 100 bytes free and 150 noted, the answer is 0, not -50.
  return free > 0 ? free : 0;
}

int64_t MemAvail() { return MemAvailGiven(MachineFreeMemory()); }

int64_t MaxAvail() { return MemAvail(); }

void NoteAllocated(int64_t bytes) { g_allocated += bytes; }

void NoteFreed(int64_t bytes) {
  g_allocated -= bytes;
  if (g_allocated < 0) g_allocated = 0;
}

int64_t HostAllocatedBytes() { return g_allocated; }

void ResetAllocatedBytes() { g_allocated = 0; }

}  // namespace hostbbs
