/*
 * Finds and adds member records by name through the member file's index tree, whose record numbers
 * then serve for direct reads and writes.
 */
#include "hostbbs/members.h"

#include <cstring>

#include "hostbbs/dates_and_names.h"
#include "hostbbs/index_tree.h"
#include "hostbbs/message_base.h"
#include "hostbbs/users.h"
#include "platform/bytes.h"

namespace hostbbs {

int32_t FindMember(const std::string& name, uint8_t buffer[128]) {
  std::string key = name.substr(0, kMaxNameKey);
  UpcaseName(key);
  RecordFile& mf = Base().member_file;
  if (!mf.open) return 0;
  // The search copies a match over its key, so it gets a whole record of its own and buffer stays
  // untouched on a miss.
  uint8_t rec[kMemberRecordSize] = {};
  platform::PutPString(rec + kMemberName, kMemberNameWidth, key);
  TreeSearchResult at = TreeSearch(mf, rec, kCompareByName);
  if (at.result != kTreeFound) return 0;
  ReadMember(buffer, at.found);
  return at.found;
}

int32_t AddMember(const uint8_t* user_record, uint8_t buffer[128]) {
  RecordFile& mf = Base().member_file;
  if (!mf.open) return 0;
  std::memset(buffer, 0, kMemberRecordSize);
  platform::PutPString(buffer + kMemberName, kMemberNameWidth,
                       platform::GetPString(user_record + kUserRecName, kNameFieldWidth));
  TodayHostDate(buffer + kMemberDate1);
  TodayHostDate(buffer + kMemberDate2);
  // Passing 0 lets the tree allocate the record; for a name already present it returns 0 and
  // buffer holds the stored record.
  return TreeInsert(mf, buffer, kCompareByName, 0);
}

void ReadMember(uint8_t buffer[128], int32_t n) {
  if (n > 0) ReadRecord(Base().member_file, n, buffer);
}

void WriteMember(const uint8_t buffer[128], int32_t n) {
  if (n > 0) WriteRecord(Base().member_file, n, buffer);
}

}  // namespace hostbbs
