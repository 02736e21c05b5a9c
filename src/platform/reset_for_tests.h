// The platform layer's process-wide state back to its start value, for tests.
//
// Each layer has one such reset, which calls the one of the layer below (after
// closing what of its own still writes to it), so a test starts clean with one call: the exit
// steps, signal flags, clock, file hooks, free-memory figure, sysop's keyboard and screen store,
// the caller's lines and the lines drop files named, the input wait and the lock-file watch. Open
// descriptors of this layer are closed; files on disk are not touched.
#pragma once

namespace platform {

void ResetForTests();

}  // namespace platform
