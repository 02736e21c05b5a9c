/*
 * Locates CONFIG.SL2, reads it whole into memory and then opens the node and chat files whose
 * place depends on it. The functions share the single state behind HostCfg(): HostConfigOpen fills
 * its raw image, and the small getters decode a field from that image at each call. Until the
 * image is read they give zero or empty values, so the directories for NODES.SL2 and CHAT.SL2 can
 * be worked out only after it. Closing the files leaves the image in place, and HostConfigReset
 * clears it.
 */
#include "hostbbs/host_config.h"

#include <cstring>
#include <vector>

#include "hostbbs/module_resets.h"
#include "hostbbs/shared_file.h"
#include "hostbbs/tasker.h"
#include "platform/bytes.h"
#include "platform/dos_error.h"
#include "platform/program_end.h"
#include "platform/system.h"

namespace hostbbs {
namespace {

constexpr uint8_t kSearchAttrs = platform::kAttrReadOnly | platform::kAttrArchive;

bool FindConfig(const std::string& dir, platform::FoundFile& found) {
  return platform::FindFile(dir + "CONFIG.SL2", kSearchAttrs, found) == 0;
}

[[noreturn]] void VersionMismatch() {
  HostLine("Version mismatch -- Please run CONFIG program");
  HostConfigClose();
  platform::EndProgram(1);
}

// Makes records 0..NodeCount of a plain record file exist, zero-filled.
void CompleteNodeRecords(platform::DosFile& file, int32_t record_size) {
  // A size not known would zero the records other nodes are using.
  int64_t c = SharedFileSize(file) / record_size;
  std::vector<uint8_t> zero(static_cast<size_t>(record_size), 0);
  // A partial record at the end counts as missing: 300 bytes of 128-byte records give c = 2, so
  // with three nodes records 2 and 3 are written, the first from byte 256 over the tail.
  for (int64_t n = c; n <= NodeCount(); ++n) {
    SharedWriteAt(file, zero.data(), static_cast<int32_t>(n * record_size), zero.size());
  }
}

}  // namespace

HostConfigState& HostCfg() {
  static HostConfigState state;
  return state;
}

void HostConfigReset() {
  HostConfigState& s = HostCfg();
  HostConfigClose();
  s.BbsDirectory.clear();
  std::memset(s.HostConfig, 0, sizeof s.HostConfig);
  std::memset(s.NodeRecord, 0, sizeof s.NodeRecord);
}

void CompleteDirectory(std::string& dir) {
  if (!dir.empty() && dir.back() != ':' && dir.back() != '\\') dir += '\\';
}

int16_t HostNodeNumber() { return platform::GetI16(HostCfg().HostConfig + kCfgHostNodeNumber); }
int16_t NodeCount() { return platform::GetI16(HostCfg().HostConfig + kCfgNodeCount); }
std::string DataDirectory() {
  return platform::GetPString(HostCfg().HostConfig + kCfgDataDirectory, kCfgDataDirectoryWidth);
}

namespace {
int16_t ConfigVersion() { return platform::GetI16(HostCfg().HostConfig + kCfgConfigVersion); }
std::string ChatDirectory() {
  const uint8_t* p = HostCfg().HostConfig + kCfgChatDirectory;
  // The length byte can say up to 255, so it is capped to keep the copy inside the field: 200
  // gives 85 characters.
  size_t n = p[0] < kCfgChatDirectoryUsed ? p[0] : kCfgChatDirectoryUsed;
  return std::string(reinterpret_cast<const char*>(p + 1), n);
}
uint8_t PauseMethod() { return HostCfg().HostConfig[kCfgPauseMethod]; }
}  // namespace

bool HostConfigOpen(HostFileSet files) {
  HostConfigState& s = HostCfg();
  bool ok = true;
  files |= kHostConfig;

  CompleteDirectory(s.BbsDirectory);
  platform::FoundFile found;
  bool have = FindConfig(s.BbsDirectory, found);
  // An empty directory searches the current one first, then the one SLBBS names. A directory that
  // is already set is not replaced when the file is missing there.
  if (!have && s.BbsDirectory.empty()) {
    s.BbsDirectory = platform::GetEnv("SLBBS").value_or("").substr(0, kMaxBbsDirectory);
    CompleteDirectory(s.BbsDirectory);
    have = FindConfig(s.BbsDirectory, found);
  }
  if (!have) {
    ok = false;
  } else {
    if (found.size != kConfigFileSize) VersionMismatch();
    if (SharedOpen(s.BbsDirectory + "CONFIG.SL2", s.config_file) == 0) {
      s.config_open = true;
    } else {
      ok = false;
    }
  }

  if (ok) {
    std::memset(s.HostConfig, 0, sizeof s.HostConfig);
    size_t done = 0;
    int rc = platform::FileReadAt(s.config_file, 0, s.HostConfig, kConfigFileSize, done);
    // A read that ends early can still report success, and a half-filled image must not be
    // decoded, so it becomes an error here.
    if (rc == 0 && done < static_cast<size_t>(kConfigFileSize)) rc = platform::kDosReadPastEnd;
    if (rc != 0) {
      std::string path = s.config_file.path;
      HostConfigClose();
      platform::RunTimeError(rc, path);
    }
    SharedFiles().MultinodeEnabled = NodeCount() > 1;
    Tasker().ActivePauseMethod = PauseMethod();
    if (ConfigVersion() < kMinConfigVersion) VersionMismatch();
  }

  if (ok && (files & kHostNodes) && ConfigVersion() > 0) {
    // The data directory is tried first, the BBS directory only when that open fails.
    if (SharedOpen(DataDirectory() + "NODES.SL2", s.nodes_file) != 0 &&
        SharedOpen(s.BbsDirectory + "NODES.SL2", s.nodes_file) != 0) {
      ok = false;
    } else {
      s.nodes_open = true;
      CompleteNodeRecords(s.nodes_file, kNodeRecordSize);
      // Records count from 0, so node 2 reads at byte 256. The completion above must come first,
      // or a new node's record might not exist yet.
      SharedReadAt(s.nodes_file, s.NodeRecord, HostNodeNumber() * kNodeRecordSize, kNodeRecordSize);
    }
  }

  if (ok && (files & kHostChat)) {
    std::string dir = ChatDirectory().empty() ? DataDirectory() : ChatDirectory();
    std::string path = dir + "CHAT.SL2";
    if (SharedOpen(path, s.chat_file) != 0 && platform::FileCreate(path, s.chat_file) != 0) {
      ok = false;
    } else {
      s.chat_file.enforce_locks = true;
      s.chat_open = true;
      CompleteNodeRecords(s.chat_file, kChatRecordSize);
    }
  }

  // One failed step undoes the earlier ones, so false leaves no file open.
  if (!ok) HostConfigClose();
  return ok;
}

// Closes only what is marked open and then clears the marks, so it can be called twice or after a
// partial open.
void HostConfigClose() {
  HostConfigState& s = HostCfg();
  // Like every host file's, these closes have nothing to add: the writes were checked.
  if (s.config_open) (void)platform::FileClose(s.config_file);
  if (s.nodes_open) (void)platform::FileClose(s.nodes_file);
  if (s.chat_open) (void)platform::FileClose(s.chat_file);
  s.config_open = s.nodes_open = s.chat_open = false;
}

}  // namespace hostbbs
