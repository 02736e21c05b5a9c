// zorvik-ads: the sysop's command for the ads outside a session, for scripts and cron.
// It works on the door's files as a node does, under the same AdsLock.
#pragma once

#include <string>
#include <vector>

namespace ads {

// Exit codes: done; bad usage or no such ad; a file or lock error.
constexpr int kCommandDone = 0;
constexpr int kCommandUsage = 1;
constexpr int kCommandFailed = 2;

// Runs the command line `args` (without the program name); what it prints goes to
// standard output, the reason of a failure to standard error. Returns the exit code.
// Runs the exit steps before it returns.
int RunAdsCommand(const std::vector<std::string>& args, const char* version);

}  // namespace ads
