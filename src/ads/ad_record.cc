/*
 * Converts an ad between its struct and its 422-byte disk image: decoding keeps the whole image in
 * raw and encoding starts from it, so reading, changing and writing an ad preserves the bytes
 * behind each text.
 */
#include "ads/ad_record.h"

#include <cstring>

#include "platform/bytes.h"

namespace ads {

void EncodeAdRecord(const AdRecord& ad, uint8_t* out) {
  // Has to come first: copied later, the old image would overwrite the fields.
  std::memcpy(out, ad.raw.data(), kAdRecordSize);
  platform::PutPString(out + kPosterNameOffset, kPosterNameWidth + 1, ad.PosterName);
  platform::PutI32(out + kPostDateOffset, ad.PostDate);
  out[kAnonymousOffset] = ad.Anonymous;
  platform::PutPString(out + kHeadingOffset, kHeadingWidth + 1, ad.Heading);
  for (int k = 0; k < kTextLineCount; ++k) {
    // The last line, k = 4, starts at 67 + 4 * 71 = 351; its length byte and 70 characters end
    // exactly at 422.
    platform::PutPString(out + kTextLinesOffset + k * kTextLineStride, kTextLineWidth + 1,
                         ad.TextLines[k]);
  }
}

AdRecord DecodeAdRecord(const uint8_t* in) {
  AdRecord ad;
  std::memcpy(ad.raw.data(), in, kAdRecordSize);
  ad.PosterName = platform::GetPString(in + kPosterNameOffset, kPosterNameWidth + 1);
  ad.PostDate = platform::GetI32(in + kPostDateOffset);
  ad.Anonymous = in[kAnonymousOffset];
  ad.Heading = platform::GetPString(in + kHeadingOffset, kHeadingWidth + 1);
  for (int k = 0; k < kTextLineCount; ++k) {
    ad.TextLines[k] =
        platform::GetPString(in + kTextLinesOffset + k * kTextLineStride, kTextLineWidth + 1);
  }
  return ad;
}

}  // namespace ads
