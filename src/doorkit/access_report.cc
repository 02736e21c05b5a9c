/*
 * Turns a file's status into one line the sysop can act on, naming who is refused and which
 * command lifts it.
 */
#include "doorkit/access_report.h"

namespace doorkit {

std::string AccessProblem(const platform::FileStatus& s, AccessNeed need) {
  // This comes first because no chown or chmod opens a read-only mount.
  if (need == AccessNeed::kWrite && s.read_only_file_system) {
    return "on a read-only file system: mount it read-write";
  }
  const std::string user = platform::DoorUserName();
  std::string line = need == AccessNeed::kRead ? "not readable by user " : "not writable by user ";
  line += user + " (owner " + s.owner + ", mode " + platform::OctalMode(s.mode) + "): ";
  // A directory is written through only when it can be searched as well.
  std::string bits = need == AccessNeed::kRead ? "r" : "w";
  if (s.is_directory) bits += "x";
  // An owner needs only the mode changed: writing into an own directory gives "chmod u+wx".
  if (s.owner == user) return line + "chmod u+" + bits;
  line += "chown " + user;
  if (s.user_in_group) line += " or chmod g+" + bits;
  return line;
}

std::string AccessReport(std::string_view shown, const platform::FileStatus& s, AccessNeed need) {
  return std::string(shown) + ": " + AccessProblem(s, need);
}

}  // namespace doorkit
