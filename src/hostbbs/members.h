// Member records of the open message base's .MBR file: 128 bytes, keyed by the
// upper-case member name at offset 17 (length byte + up to 25 characters).
#pragma once

#include <cstdint>
#include <string>

namespace hostbbs {

constexpr int kMemberName = 17;
constexpr int kMemberNameWidth = 26;
constexpr int kMemberDate1 = 43;
constexpr int kMemberDate2 = 46;
constexpr int kMemberFirstMail = 53;
constexpr int kMemberLastMail = 57;
constexpr int kMemberLastMailRecord = 61;
constexpr size_t kMaxNameKey = 25;

// Record number of the member named `name` (compared upper-cased, first 25
// characters), its record in `buffer`; 0 when not a member or no member file is open.
int32_t FindMember(const std::string& name, uint8_t buffer[128]);
// A new member record for the user record's name (offset 17, as stored), dated today.
// Returns its record number; 0 when not added.
int32_t AddMember(const uint8_t* user_record, uint8_t buffer[128]);
void ReadMember(uint8_t buffer[128], int32_t n);
void WriteMember(const uint8_t buffer[128], int32_t n);

}  // namespace hostbbs
