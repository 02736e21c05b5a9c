// The host's two lists of areas, SUBBOARD.SL2 (list 1, message subboards) and
// FILEDIR.SL2 (list 2, file areas), each with its sorted 16-byte-entry index file
// (.SQX) that is rebuilt from the tree when older than the list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostbbs/record_file.h"

namespace hostbbs {

constexpr uint16_t kSubboardRecordMax = 160;
constexpr int kSubName = 17;  // 9 bytes: length + up to 8
constexpr int kSubNameWidth = 9;
constexpr int kSubMessageDirectory = 26;  // length + up to 81
constexpr int kSubMessageDirectoryWidth = 82;
constexpr int kSubAttr = 108;
constexpr int kSubAttrSet = 110;
constexpr int kIndexEntrySize = 16;

struct SubboardIndexEntry {
  uint16_t record = 0;  // 0 = unusable
  std::string name;
  uint8_t attr = 0;
  uint32_t attr_set = 0;
};

struct SubboardList {
  RecordFile list_file;
  std::vector<SubboardIndexEntry> index;
  uint32_t index_time = 0;
  bool index_changed = false;
  bool from_list_file = false;
};

struct SubboardsState {
  bool started = false;  // the first OpenSubboardList has run
  SubboardList lists[2];
  uint8_t current[kSubboardRecordMax] = {};
  int current_list = 0;
  int current_position = 0;
};

SubboardsState& Subboards();

bool OpenSubboardList(int list, const std::string& list_file_name);
void CloseSubboardList(int list);
// The found area's record (kSubboardRecordMax bytes), valid until the next successful
// FindSubboard; nullptr when nothing matches.
const uint8_t* FindSubboard(const std::string& name, int list);
void UpdateSubboardEntry(const std::string& name, const uint8_t source[6]);

std::string SubboardName(const uint8_t* record);
std::string MessageDirectory(const uint8_t* record);

}  // namespace hostbbs
