// The caller's one line when the door has to end on a failure: without it the caller
// is left at the last prompt, not knowing whether what they typed was kept.
#pragma once

#include <string>
#include <string_view>

namespace doorkit {

// Writes `line` to the caller (and the local screen), once: the first notice of a
// call is the one that knows most, later ones are dropped.
void TellCallerOfFailure(std::string_view line);

// The notice for a run-time error on `file` that nothing more specific has explained.
std::string FailureNoticeFor(std::string_view file, std::string_view meaning);

}  // namespace doorkit
