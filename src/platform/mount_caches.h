// Whether the file system under a directory can serve another machine's records
// stale. Nodes on several machines share their files safely only where no cache
// outlives a lock; that is a property of the mount, which only the sysop can set.
// We recognise the one case we can tell cheaply and reliably: a GlusterFS FUSE mount,
// whose client reports its own options and translators under `.meta`. Other file
// systems are not guessed at.
#pragma once

#include <string>
#include <vector>

namespace platform {

// What keeps the mount under `native_dir` from being safe for several machines, one
// short item each ("mount option direct-io-mode=enable", "volume option
// performance.write-behind off", ...); empty when there is nothing to say or nothing
// can be told. Costs one statfs on any file system but FUSE.
std::vector<std::string> StaleCacheRisks(const std::string& native_dir);

// The same for a GlusterFS client whose `.meta` directory is at `meta_dir` (tests
// give one they made).
std::vector<std::string> GlusterClientRisks(const std::string& meta_dir);

}  // namespace platform
