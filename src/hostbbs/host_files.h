// The one place where a failure of the host's files comes back to the caller.
//
// Inside this layer a read or write that keeps failing, or a host configuration that
// cannot be used, ends the program from where it happens (the transfers return only on
// success, so no half-read record is ever used). A caller with something left to do
// first, such as keeping a reply that did not reach the base, runs its work here.
#pragma once

#include <functional>

#include "platform/status.h"

namespace hostbbs {

// Runs `work` on the host's files. When it fails, or returns a failure, nothing it had
// not written yet is written, and the configuration, the user files and the message
// base are closed with their locks let go of, so no other node waits for them; the
// failure (its line for the sysop told already) is returned.
platform::Status RunOnHostFiles(const std::function<platform::Status()>& work);

}  // namespace hostbbs
