#include "ads/write_check.h"

#include "ads/ads_log.h"
#include "ads/daily_maintenance.h"
#include "ads/reader_file.h"
#include "ads/rules.h"
#include "doorkit/access_report.h"
#include "doorkit/door_init.h"
#include "doorkit/failure_log.h"
#include "doorkit/text.h"
#include "platform/file_status.h"

namespace ads {

std::vector<std::string> FilesTheDoorWrites() {
  // lock.rec, the private and temporary files, answer.<node> and the kept letters are
  // made anew in the directory, so the directory stands for them.
  std::vector<std::string> files = {"."};
  const AdsRules& r = Rules();
  for (int i = 1; i <= r.CategoryCount; ++i) {
    files.push_back(r.DataFileNames[i]);
    files.push_back(BackupFileName(r.DataFileNames[i]));
  }
  files.push_back(kDateFileName);
  files.push_back(kReaderFileName);
  files.push_back(kLogFileName);
  files.push_back(doorkit::kFailureLogName);
  return files;
}

void CheckDoorFilesWritable() {
  std::string first;
  int more = 0;
  for (const std::string& name : FilesTheDoorWrites()) {
    const platform::FileStatus s = platform::StatusOf(name);
    // A file not there yet is created in the directory, which is checked first.
    if (!s.exists || s.writable) continue;
    if (first.empty()) {
      first = doorkit::AccessReport(platform::AbsolutePath(s.native_path), s,
                                    doorkit::AccessNeed::kWrite);
    } else {
      ++more;
    }
  }
  if (first.empty()) return;
  if (more > 0) first += " (and " + std::to_string(more) + " more of the door's files)";
  doorkit::StartupError(doorkit::Cut255("\xfe ERROR: " + first));
}

}  // namespace ads
