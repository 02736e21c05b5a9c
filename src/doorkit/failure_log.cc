/*
 * Builds one stamped line of UTF-8 text in memory, then hands it to the size-limited log in a
 * single append whose result is ignored.
 */
#include "doorkit/failure_log.h"

#include <cstdio>
#include <string>

#include "doorkit/door_session.h"
#include "platform/bounded_log.h"
#include "platform/clock.h"
#include "platform/cp437.h"

namespace doorkit {

void LogFailure(std::string_view line) {
  platform::DateTime t = platform::Now();
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d node %d: ", t.year, t.month,
                t.day, t.hour, t.minute, t.second, static_cast<int>(Session().NodeNumber));
  std::string text = stamp;
  for (char c : line) {
    // CR and LF are dropped too, so a message holding line breaks still makes one log entry.
    if (c == '\x07' || c == '\r' || c == '\n') continue;
    platform::AppendGlyphUtf8(static_cast<uint8_t>(c), text);
  }
  text += '\n';
  (void)platform::AppendBoundedLog(kFailureLogName, text, kFailureLogLimit);
}

}  // namespace doorkit
