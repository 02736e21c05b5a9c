// One ad as stored in a category data file: 422 bytes, fields at fixed offsets.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace ads {

constexpr int kAdRecordSize = 422;
// Text widths; each text field holds a length byte and then that many characters.
constexpr int kPosterNameWidth = 30;
constexpr int kHeadingWidth = 30;
constexpr int kTextLineWidth = 70;
constexpr int kTextLineCount = 5;

struct AdRecord {
  std::string PosterName;                             // at most 30
  int32_t PostDate = 0;                               // DateNumber
  uint8_t Anonymous = 0;                              // 1 = posted anonymously
  std::string Heading;                                // at most 30
  std::array<std::string, kTextLineCount> TextLines;  // [0] is line 1; at most 70 each
  // The record as read: the bytes behind each text's length are kept as they were.
  std::array<uint8_t, kAdRecordSize> raw{};
};

// Field offsets.
constexpr int kPosterNameOffset = 0;
constexpr int kPostDateOffset = 31;
constexpr int kAnonymousOffset = 35;
constexpr int kHeadingOffset = 36;
constexpr int kTextLinesOffset = 67;
constexpr int kTextLineStride = 71;

// Writes the record's 422 bytes: its raw image with the fields laid over it (texts
// cut to their widths).
void EncodeAdRecord(const AdRecord& ad, uint8_t* out);
AdRecord DecodeAdRecord(const uint8_t* in);

}  // namespace ads
