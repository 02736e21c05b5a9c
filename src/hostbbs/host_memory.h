// Free memory as the host data layer sizes its caches by it.
//
// The platform reports the machine's free memory; what this layer has taken for its
// own caches is subtracted, as it was from the DOS heap, so a cache taken early leaves
// less for one taken later.
#pragma once

#include <cstdint>

namespace hostbbs {

// Total free memory, and the largest block that could be had (the same figure here:
// there is no fragmented conventional memory).
int64_t MemAvail();
int64_t MaxAvail();
// The same from a figure of the machine's free memory taken earlier, so that a
// caller may ask the machine once and follow its own caches after that.
int64_t MachineFreeMemory();
int64_t MemAvailGiven(int64_t machine_free);

// Bookkeeping of the layer's own caches.
void NoteAllocated(int64_t bytes);
void NoteFreed(int64_t bytes);
int64_t HostAllocatedBytes();

}  // namespace hostbbs
