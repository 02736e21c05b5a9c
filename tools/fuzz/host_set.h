// A small host data set in the work directory for the message-base targets: CONFIG.SL2
// (two nodes, data in data\), users JANE ROE, JOHN DOE and MARY MOE, MARY MOE's alias
// BIKER, and SUBBOARD.SL2 naming the MAIL base in mail\, whose three files come from
// the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fuzz {

constexpr const char* kBaseSeparator = "\n|FILE|\n";

// MAIL.HDR, MAIL.MSG and MAIL.MBR as one input: the three files in this order, with
// kBaseSeparator between them.
struct BaseFiles {
  std::string_view hdr, msg, mbr;
};
BaseFiles SplitBaseFiles(const uint8_t* data, size_t size);

// Empties the work directory, resets the host modules and lays the set out afresh
// (the same bytes every time), with the base's files as given.
void LayOutHostWithBase(const BaseFiles& files);
// Opens the configuration, the users and aliases, the area list and all three files
// of the MAIL base. False when one of them cannot be opened.
bool OpenHostAndBase();
// Closes what OpenHostAndBase opened, in whatever state it is.
void CloseHost();

// The bytes of mail\MAIL.<ext> now.
std::string BaseFile(std::string_view ext);
bool BaseUnchanged(const BaseFiles& files);

}  // namespace fuzz
