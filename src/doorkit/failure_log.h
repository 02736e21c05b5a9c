// The failure log: every line meant for the sysop (start-up errors, run-time error
// stops, undelivered replies, warnings) is also kept in zorvik-errors.log in the door
// directory, with the date, the time and the node, so that a sysop whose host shows
// the door's screen and standard error to nobody can still find out what went wrong.
// zorvik.log stays a log of ads and replies only.
#pragma once

#include <cstdint>
#include <string_view>

namespace doorkit {

constexpr const char* kFailureLogName = "zorvik-errors.log";
// Past this size the log is moved to zorvik-errors.log.old and started afresh.
constexpr int64_t kFailureLogLimit = 1024 * 1024;

// Appends "YYYY-MM-DD HH:MM:SS node N: " and `line` (CP437, written as UTF-8 without
// its bell characters) to the failure log. A log that cannot be written is passed over.
void LogFailure(std::string_view line);

}  // namespace doorkit
