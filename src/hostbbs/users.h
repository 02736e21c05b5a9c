// The host's users (USER.SL2, keyed by the name at offset 17 as stored) and the other
// names they go by (ALIAS.SL2, keyed by the alias at offset 43). Read only.
#pragma once

#include <cstdint>
#include <string>

#include "hostbbs/record_file.h"

namespace hostbbs {

constexpr uint16_t kUserRecordMax = 256;
constexpr int kUserRecName = 17;
constexpr int kAliasUserName = 17;
constexpr int kAliasName = 43;
constexpr int kNameFieldWidth = 26;

struct UsersState {
  RecordFile user_file, alias_file;
  uint8_t alias_header[256] = {};
};

UsersState& Users();
// Start-up: both files closed; the closing installed as an exit step.
void UsersStartUp();

// Opens USER.SL2 (the result) and, when that worked, ALIAS.SL2 (optional).
bool UsersOpen();
void UsersClose();
// Record number of the user/alias named exactly `name` (first 25 characters), its
// record in `buffer` (256 bytes); 0 when there is none.
int32_t FindUser(const std::string& name, uint8_t buffer[256]);
int32_t FindAlias(const std::string& name, uint8_t buffer[256]);

}  // namespace hostbbs
