// Laying out host BBS data sets: the files a host BBS would have made, built byte by
// byte for the examples, the tests and the sysop's tools.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace hostbbs {

struct ConfigLayout {
  int16_t node_count = 1;
  int16_t host_node = 1;
  int16_t version = 200;
  std::string data_directory;  // verbatim, with its own trailing backslash
  std::string chat_directory;
  uint8_t pause_method = 1;
  int32_t file_size = 6858;  // other sizes make a damaged file
};

// Writes bytes to a DOS path (created or truncated); 0 or a DOS error code.
int WriteWholeFile(const std::string& dos_path, const std::vector<uint8_t>& bytes);

// CONFIG.SL2 in dir (which ends in a backslash, or is empty for the current one).
int LayOutConfig(const std::string& dir, const ConfigLayout& layout);
// A plain file of `count` zero records of `record_size` bytes.
int LayOutPlainRecords(const std::string& dos_path, int32_t record_size, int32_t count);
int LayOutEmptyRecordFile(const std::string& dos_path, uint16_t record_size, int32_t data_offset);

// Tree-indexed files: records from 1 in the given order, linked into an unbalanced
// tree by the name at `key_offset` as the host inserts them (a repeated name is left
// out). The data offset leaves 256 bytes after the record-file header.
constexpr int32_t kTreeFileDataOffset = 268;
std::vector<uint8_t> TreeFileBytes(uint16_t record_size,
                                   const std::vector<std::vector<uint8_t>>& records,
                                   int key_offset);

std::vector<uint8_t> UserRecordBytes(const std::string& name);
std::vector<uint8_t> SubboardRecordBytes(const std::string& name,
                                         const std::string& message_directory, uint8_t attr = 0,
                                         uint32_t attr_set = 0);
std::vector<uint8_t> MemberRecordBytes(const std::string& name);

struct AreaLayout {
  std::string name;
  std::string message_directory;
};

// USER.SL2, ALIAS.SL2 (user, alias pairs), SUBBOARD.SL2 or FILEDIR.SL2 in `dir`.
int LayOutUsers(const std::string& dir, const std::vector<std::string>& names);
int LayOutAliases(const std::string& dir,
                  const std::vector<std::pair<std::string, std::string>>& aliases);
int LayOutAreas(const std::string& dir, const std::string& list_file,
                const std::vector<AreaLayout>& areas);
// An empty message base NAME.HDR (info block, empty hash tables), NAME.MSG, NAME.MBR.
int LayOutEmptyBase(const std::string& dir, const std::string& name);
// The base as saves in the given order would leave it: NAME.HDR holds `headers` (256
// bytes each with number and identifier set) as records 1, 2, ..., linked into both
// hash chains and the base's order of messages, with the counters, the first and last
// number and the last header record; NAME.MSG and NAME.MBR are empty. No text, no
// recipients' chains.
int LayOutSavedHeaders(const std::string& dir, const std::string& name,
                       std::vector<std::vector<uint8_t>> headers);

}  // namespace hostbbs
