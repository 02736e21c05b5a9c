/*
 * Hands a reply letter to the command named in an environment variable, waits for it within a time
 * limit, and reduces the result to true or false. The reason for a failure goes only to the
 * sysop's screen.
 */
#include "ads/reply_command.h"

#include <cstring>

#include "doorkit/console.h"
#include "platform/process.h"
#include "platform/system.h"

namespace ads {
namespace {

int& TimeoutMs() {
  static int ms = kReplyCommandTimeoutMs;
  return ms;
}

}  // namespace

std::string ReplyCommand() {
  auto v = platform::GetEnv(kReplyCommandVariable);
  // An unset variable and an empty one look alike to callers, who take the empty string as no
  // command.
  return v ? *v : std::string();
}

bool DeliverByCommand(const std::string& command, const std::string& to, const std::string& from,
                      const std::string& subject, const std::string& letter) {
  platform::CommandResult r =
      platform::RunCommand({command, to, from, subject}, letter, TimeoutMs());
  if (r.Succeeded()) return true;
  std::string why;
  // The order matters: a command stopped for running too long is reported as such before its exit
  // code or signal is looked at.
  if (!r.started) {
    why = std::string("could not be started (") + std::strerror(r.error) + ")";
  } else if (r.timed_out) {
    const int ms = TimeoutMs();
    why = "was still running after " +
          (ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms") +
          " and was ended";
  } else if (r.interrupted) {
    why = "was ended as the door ends";
  } else if (r.exit_code >= 0) {
    why = "exited with code " + std::to_string(r.exit_code);
  } else {
    why = "was ended by signal " + std::to_string(r.signal);
  }
  doorkit::SysopLine("Reply command " + command + " " + why);
  return false;
}

// Zero or a negative value brings back the default limit.
void SetReplyCommandTimeoutForTest(int ms) { TimeoutMs() = ms > 0 ? ms : kReplyCommandTimeoutMs; }

}  // namespace ads
