/*
 * Explains to the sysop why a reply cannot go into the host's files, by asking for each file's
 * status again and wording one line from it. HostConfigFailure and UsersFailure only build and
 * return that line, for use after an open has failed. HostFilesWritableForReply looks ahead
 * instead: it prints its own line and tells its caller whether to go on. Every line is cut with
 * Cut255, so the path and cause come early in it.
 */
#include "ads/reply_host_check.h"

#include <vector>

#include "ads/reply_command.h"
#include "doorkit/access_report.h"
#include "doorkit/console.h"
#include "doorkit/text.h"
#include "hostbbs/host_config.h"
#include "hostbbs/subboards.h"
#include "platform/file_status.h"
#include "platform/system.h"

namespace ads {
namespace {

constexpr const char* kConfigName = "CONFIG.SL2";

std::string DirOf(const std::string& native_file) {
  // "/bbs/CONFIG.SL2" gives "/bbs"; a bare "CONFIG.SL2" has no slash and gives ".", the current
  // directory.
  size_t slash = native_file.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : native_file.substr(0, slash);
}

}  // namespace

std::string HostConfigFailure() {
  const std::string bbs_dir = hostbbs::HostCfg().BbsDirectory;
  const platform::FileStatus config = platform::StatusOf(bbs_dir + kConfigName);
  std::string line = "Could not open CONFIG File! - ";
  // Tested before the plain exists case below, which would otherwise blame NODES.SL2 for a
  // CONFIG.SL2 that is there but cannot be read.
  if (config.exists && !config.readable) {
    return doorkit::Cut255(line + doorkit::AccessReport(platform::AbsolutePath(config.native_path),
                                                        config, doorkit::AccessNeed::kRead));
  }
  if (config.exists) {
    const platform::FileStatus nodes = platform::StatusOf(hostbbs::DataDirectory() + "NODES.SL2");
    // The += takes the result of the whole conditional. Write access is what counts here; a
    // missing NODES.SL2, or a writable one that failed for another reason, gets the general
    // wording with its directory.
    line += nodes.exists && !nodes.writable
                ? doorkit::AccessReport(platform::AbsolutePath(nodes.native_path), nodes,
                                        doorkit::AccessNeed::kWrite)
                : "NODES.SL2 could not be opened (in " +
                      platform::AbsolutePath(DirOf(nodes.native_path)) + ")";
    return doorkit::Cut255(line);
  }
  const std::string here = platform::AbsolutePath(".");
  const auto slbbs = platform::GetEnv("SLBBS");
  line += std::string(kConfigName) + " is not in the door's directory " + here;
  // An SLBBS that is set but empty is reported as not set.
  line += slbbs && !slbbs->empty()
              ? " nor in SLBBS (" + platform::AbsolutePath(DirOf(config.native_path)) + ")"
              : ", and SLBBS is not set";
  line += std::string("; set SLBBS to the host's directory, or ") + kReplyCommandVariable +
          " to a program that delivers replies";
  return doorkit::Cut255(line);
}

std::string UsersFailure() {
  const platform::FileStatus users = platform::StatusOf(hostbbs::DataDirectory() + "USER.SL2");
  std::string line = "Could not open CONFIG File! - ";
  if (users.exists && !users.writable) {
    line += doorkit::AccessReport(platform::AbsolutePath(users.native_path), users,
                                  doorkit::AccessNeed::kWrite);
  } else {
    line += "USER.SL2 could not be opened (in " + platform::AbsolutePath(DirOf(users.native_path)) +
            ")";
  }
  return doorkit::Cut255(line);
}

bool HostFilesWritableForReply(const uint8_t* mail_subboard) {
  const std::string data = hostbbs::DataDirectory();
  std::vector<std::string> files = {data + "NODES.SL2", data + "USER.SL2", data + "ALIAS.SL2"};
  // Null means the mail subboard is not known, so the three MAIL files are left out and only the
  // data files are checked.
  if (mail_subboard != nullptr) {
    const std::string base = hostbbs::MessageDirectory(mail_subboard) + "MAIL";
    files.insert(files.end(), {base + ".HDR", base + ".MSG", base + ".MBR"});
  }
  for (const std::string& f : files) {
    const platform::FileStatus s = platform::StatusOf(f);
    // A missing file is passed over: this check speaks only of files that are there and refuse
    // writing.
    if (!s.exists || s.writable) continue;
    doorkit::SysopLine(doorkit::Cut255("Reply not mailed: " +
                                       doorkit::AccessReport(platform::AbsolutePath(s.native_path),
                                                             s, doorkit::AccessNeed::kWrite)));
    // Stops at the first such file, so the sysop gets one line even when several are unwritable.
    return false;
  }
  return true;
}

}  // namespace ads
