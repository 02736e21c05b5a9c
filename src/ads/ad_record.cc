#include "ads/ad_record.h"

#include <algorithm>
#include <cstring>

namespace ads {

void PutTextField(uint8_t* field, int width, std::string_view text) {
  size_t n = std::min(text.size(), static_cast<size_t>(width));
  field[0] = static_cast<uint8_t>(n);
  std::memcpy(field + 1, text.data(), n);
}

std::string GetTextField(const uint8_t* field, int width) {
  // A length byte beyond the width (a damaged file) reads as the whole field.
  size_t n = std::min(static_cast<int>(field[0]), width);
  return std::string(reinterpret_cast<const char*>(field + 1), n);
}

void PutInt32(uint8_t* p, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}

int32_t GetInt32(const uint8_t* p) {
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(p[i]) << (8 * i);
  return static_cast<int32_t>(u);
}

void EncodeAdRecord(const AdRecord& ad, uint8_t* out) {
  std::memcpy(out, ad.raw.data(), kAdRecordSize);
  PutTextField(out + kPosterNameOffset, kPosterNameWidth, ad.PosterName);
  PutInt32(out + kPostDateOffset, ad.PostDate);
  out[kAnonymousOffset] = ad.Anonymous;
  PutTextField(out + kHeadingOffset, kHeadingWidth, ad.Heading);
  for (int k = 0; k < kTextLineCount; ++k) {
    PutTextField(out + kTextLinesOffset + k * kTextLineStride, kTextLineWidth, ad.TextLines[k]);
  }
}

AdRecord DecodeAdRecord(const uint8_t* in) {
  AdRecord ad;
  std::memcpy(ad.raw.data(), in, kAdRecordSize);
  ad.PosterName = GetTextField(in + kPosterNameOffset, kPosterNameWidth);
  ad.PostDate = GetInt32(in + kPostDateOffset);
  ad.Anonymous = in[kAnonymousOffset];
  ad.Heading = GetTextField(in + kHeadingOffset, kHeadingWidth);
  for (int k = 0; k < kTextLineCount; ++k) {
    ad.TextLines[k] = GetTextField(in + kTextLinesOffset + k * kTextLineStride, kTextLineWidth);
  }
  return ad;
}

}  // namespace ads
