/*
 * Asks the platform layer for the cache risks of the current directory and of the one SLBBS names,
 * and warns on the sysop's screen of each that has some. Nothing is returned, so start-up goes on
 * either way.
 */
#include "ads/shared_directories.h"

#include <string>
#include <vector>

#include "doorkit/console.h"
#include "platform/dos_path.h"
#include "platform/mount_caches.h"
#include "platform/system.h"

namespace ads {
namespace {

void WarnFor(const std::string& native_dir) {
  std::vector<std::string> risks = platform::StaleCacheRisks(native_dir);
  if (risks.empty()) return;
  doorkit::SysopLine("Warning: " + native_dir +
                     " is on a GlusterFS mount that can show nodes on other machines "
                     "stale records.");
  std::string needed = "  It needs:";
  for (size_t i = 0; i < risks.size(); ++i) needed += (i ? ", " : " ") + risks[i];
  doorkit::SysopLine(needed + " (see README).");
}

}  // namespace

void WarnOfStaleCaches() {
  std::string here;
  if (platform::GetCurrentDir(here) != 0) return;
  WarnFor(here);
  std::string host = platform::GetEnv("SLBBS").value_or("");
  if (host.empty()) return;
  std::string native = platform::NativePath(host);
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  // Trailing slashes are cut first, so "/bbs/" compares equal to "/bbs" and one directory is not
  // warned of twice.
  if (!native.empty() && native != here) WarnFor(native);
}

}  // namespace ads
