// The host BBS's configuration CONFIG.SL2, and its node and chat files.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dos_file.h"

namespace hostbbs {

constexpr int32_t kConfigFileSize = 6858;
constexpr int16_t kMinConfigVersion = 200;
constexpr int32_t kNodeRecordSize = 128;
constexpr int32_t kChatRecordSize = 512;
constexpr size_t kMaxBbsDirectory = 60;

// Offsets of the fields this program reads.
constexpr int kCfgHostNodeNumber = 57;
constexpr int kCfgNodeCount = 59;
constexpr int kCfgConfigVersion = 61;
constexpr int kCfgDataDirectory = 155;  // length byte + up to 45 characters
constexpr int kCfgDataDirectoryWidth = 46;
constexpr int kCfgChatDirectory = 201;  // length byte + characters, 85 used
constexpr size_t kCfgChatDirectoryUsed = 85;
constexpr int kCfgPauseMethod = 816;

enum HostFile : uint8_t { kHostConfig = 1, kHostNodes = 2, kHostChat = 4 };
using HostFileSet = uint8_t;

struct HostConfigState {
  std::string BbsDirectory;
  uint8_t HostConfig[kConfigFileSize] = {};
  uint8_t NodeRecord[kNodeRecordSize] = {};
  platform::DosFile config_file, nodes_file, chat_file;
  bool config_open = false, nodes_open = false, chat_open = false;
};

HostConfigState& HostCfg();

// Reads CONFIG.SL2 (always) and opens NODES.SL2 and CHAT.SL2 when asked; true when
// everything asked for is open. A CONFIG.SL2 of the wrong size or version ends the
// program with exit code 1. Call HostConfigClose afterwards whatever the result.
bool HostConfigOpen(HostFileSet files);
void HostConfigClose();

int16_t HostNodeNumber();
int16_t NodeCount();
std::string DataDirectory();

// Appends a backslash unless the string is empty or ends in ':' or '\'.
void CompleteDirectory(std::string& dir);

}  // namespace hostbbs
