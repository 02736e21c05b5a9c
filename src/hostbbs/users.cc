/*
 * Looks up the host's users and aliases by name in two record files, which share one tree search
 * that differs only in the offset of its key. UsersStartUp comes first and resets the shared
 * state, UsersOpen then opens the files, and until that has happened a lookup answers 0, the same
 * as for an unknown name.
 */
#include "hostbbs/users.h"

#include <cstring>

#include "hostbbs/host_config.h"
#include "hostbbs/index_tree.h"
#include "hostbbs/members.h"
#include "hostbbs/module_resets.h"
#include "hostbbs/shared_file.h"
#include "platform/bytes.h"
#include "platform/program_end.h"

namespace hostbbs {
namespace {

void EndOfProgramClose() {
  // Testing the user file alone is enough: UsersOpen tries the alias file only once the user file
  // is open.
  if (Users().user_file.open) UsersClose();
}

// Builds a blank record that holds just the name at `offset` and searches the tree with it. When
// nothing matches, `buffer` is left untouched.
int32_t Find(RecordFile& rf, int offset, const std::string& name, uint8_t buffer[256]) {
  uint8_t key[kUserRecordMax] = {};
  platform::PutPString(key + offset, kNameFieldWidth, name.substr(0, kMaxNameKey));
  TreeSearchResult at = TreeSearch(rf, key, TreeCompare{offset});
  if (at.result != kTreeFound) return 0;
  ReadRecord(rf, at.found, buffer);
  return at.found;
}

}  // namespace

UsersState& Users() {
  static UsersState state;
  return state;
}

void UsersReset() {
  UsersState& u = Users();
  RecordFileInit(u.user_file);
  RecordFileInit(u.alias_file);
  u.user_file.max_record_size = kUserRecordMax;
  // Both minimums reach to the end of the name field searched: 17 + 26 = 43 bytes here, 43 + 26 =
  // 69 for aliases.
  u.user_file.min_record_size = kUserRecName + kNameFieldWidth;
  u.alias_file.max_record_size = kUserRecordMax;
  u.alias_file.min_record_size = kAliasName + kNameFieldWidth;
  std::memset(u.alias_header, 0, sizeof u.alias_header);
}

void UsersStartUp() {
  UsersReset();
  platform::InstallExitStep(&EndOfProgramClose);
}

bool UsersOpen() {
  UsersState& u = Users();
  u.user_file.path = DataDirectory() + "USER.SL2";
  if (!RecordFileOpen(u.user_file)) return false;
  u.alias_file.path = DataDirectory() + "ALIAS.SL2";
  if (RecordFileOpen(u.alias_file)) {
    // Only what the file holds of these 256 bytes: a small alias file is not an error.
    std::memset(u.alias_header, 0, sizeof u.alias_header);
    const int64_t size = RecordFileSize(u.alias_file);
    // The alias header follows the record file's own header.
    const int64_t room = static_cast<int64_t>(sizeof u.alias_header);
    // With 100 bytes after the file header n is 100 and the rest stays zero; a file shorter than
    // its header gives n below 0 and nothing is read.
    int64_t n = size - kRecordFileHeaderSize < room ? size - kRecordFileHeaderSize : room;
    if (n > 0)
      ReadArea(u.alias_file, kRecordFileHeaderSize, u.alias_header, static_cast<size_t>(n));
  }
  return true;
}

void UsersClose() {
  UsersState& u = Users();
  RecordFileClose(u.user_file);
  if (u.alias_file.open) RecordFileClose(u.alias_file);
}

int32_t FindUser(const std::string& name, uint8_t buffer[256]) {
  RecordFile& rf = Users().user_file;
  if (!rf.open) return 0;
  return Find(rf, kUserRecName, name, buffer);
}

int32_t FindAlias(const std::string& name, uint8_t buffer[256]) {
  RecordFile& rf = Users().alias_file;
  if (!rf.open) return 0;
  return Find(rf, kAliasName, name, buffer);
}

}  // namespace hostbbs
