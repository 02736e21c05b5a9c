#include "ads/temp_files.h"

#include <algorithm>
#include <vector>

#include "ads/ads_file.h"
#include "ads/ads_lock.h"
#include "ads/daily_maintenance.h"
#include "ads/reader_file.h"
#include "ads/rules.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_path.h"
#include "platform/pid_files.h"
#include "platform/program_end.h"
#include "platform/system.h"

namespace ads {
namespace {

struct TempFiles {
  std::vector<std::string> begun;
  bool exit_step_installed = false;
};

TempFiles& State() {
  static TempFiles t;
  return t;
}

// Removes every temporary file begun and not done (a rewrite given up).
void RemoveBegunTempFiles() {
  std::vector<std::string> begun;
  begun.swap(State().begun);
  // On the way out, nothing is left to report to: a file that stays is a left-over that
  // a later start removes.
  for (const std::string& name : begun) (void)platform::FileDelete(name);
}

void TempFilesExitStep() {
  RemoveBegunTempFiles();
  State().exit_step_installed = false;
}

}  // namespace

void TempFileBegun(const std::string& name) {
  TempFiles& t = State();
  if (!t.exit_step_installed) {
    // Rewrite files belong to the lock's holder: they must go before the lock does,
    // and exit steps run last-installed first.
    InstallAdsLockExitStep();
    platform::InstallExitStep(TempFilesExitStep);
    t.exit_step_installed = true;
  }
  t.begun.push_back(name);
}

void TempFileDone(const std::string& name) {
  std::vector<std::string>& b = State().begun;
  auto it = std::find(b.begin(), b.end(), name);
  if (it != b.end()) b.erase(it);
}

std::string ProcessTempName(const std::string& name) {
  return name + "." + std::to_string(platform::ProcessId());
}

void ForgetTempFiles() { State() = TempFiles{}; }

void RemoveLeftOverTempFiles() {
  const AdsRules& r = Rules();
  std::vector<std::string> names;
  for (int i = 1; i <= r.CategoryCount; ++i) {
    for (const std::string& name :
         {RewriteTempName(r.DataFileNames[i]), BackupTempName(r.DataFileNames[i])}) {
      bool listed = false;
      for (const std::string& n : names) listed = listed || platform::SameNameIgnoringCase(n, name);
      if (!listed) names.push_back(name);
    }
  }
  std::vector<bool> exist = platform::FilesExistAnyAttr(names);
  std::vector<std::string> left;
  for (size_t i = 0; i < names.size(); ++i) {
    if (exist[i]) left.push_back(names[i]);
  }
  if (!left.empty()) {
    // A node rewriting a category right now holds the lock: once we have it, what is
    // still there is a dead node's.
    AdsLockScope lock;
    for (const std::string& name : left) {
      int e = platform::FileDelete(name);
      if (e != 0 && e != platform::kDosFileNotFound) CheckFile(e, name);
    }
  }
  platform::RemoveOrphanedPidFiles({kReaderFileName, kDateFileName});
}

}  // namespace ads
