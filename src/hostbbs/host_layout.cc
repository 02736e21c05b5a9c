#include "hostbbs/host_layout.h"

#include "hostbbs/bytes.h"
#include "hostbbs/host_config.h"
#include "hostbbs/record_file.h"
#include "platform/dos_file.h"

namespace hostbbs {

std::vector<uint8_t> ConfigBytes(const ConfigLayout& layout) {
  std::vector<uint8_t> b(kConfigFileSize, 0);
  PutI16(&b[kCfgHostNodeNumber], layout.host_node);
  PutI16(&b[kCfgNodeCount], layout.node_count);
  PutI16(&b[kCfgConfigVersion], layout.version);
  PutPString(&b[kCfgDataDirectory], kCfgDataDirectoryWidth, layout.data_directory);
  PutPString(&b[kCfgChatDirectory], 256, layout.chat_directory);
  b[kCfgPauseMethod] = layout.pause_method;
  b.resize(layout.file_size > 0 ? static_cast<size_t>(layout.file_size) : 0, 0);
  return b;
}

std::vector<uint8_t> EmptyRecordFileBytes(uint16_t record_size, int32_t data_offset) {
  std::vector<uint8_t> b(static_cast<size_t>(data_offset < 12 ? 12 : data_offset), 0);
  PutU16(&b[2], record_size);
  PutI32(&b[4], data_offset);
  PutI32(&b[8], 0);
  return b;
}

int WriteWholeFile(const std::string& dos_path, const std::vector<uint8_t>& bytes) {
  platform::DosFile f;
  if (int rc = platform::FileCreate(dos_path, f)) return rc;
  size_t done = 0;
  int rc = bytes.empty() ? 0 : platform::FileWriteAt(f, 0, bytes.data(), bytes.size(), done);
  int rc2 = platform::FileClose(f);
  return rc != 0 ? rc : rc2;
}

int LayOutConfig(const std::string& dir, const ConfigLayout& layout) {
  return WriteWholeFile(dir + "CONFIG.SL2", ConfigBytes(layout));
}

int LayOutPlainRecords(const std::string& dos_path, int32_t record_size, int32_t count) {
  return WriteWholeFile(dos_path,
                        std::vector<uint8_t>(static_cast<size_t>(record_size) * count, 0));
}

int LayOutEmptyRecordFile(const std::string& dos_path, uint16_t record_size,
                          int32_t data_offset) {
  return WriteWholeFile(dos_path, EmptyRecordFileBytes(record_size, data_offset));
}

}  // namespace hostbbs
