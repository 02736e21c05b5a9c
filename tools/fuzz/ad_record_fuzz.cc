// Ad records and reader records decoded from arbitrary bytes and encoded again. The
// input is cut into 422-byte ad records (the last one padded with zeros); its first
// 30 bytes are also read as a reader record.
//
// Whatever the bytes, the texts read are within their widths, and encoding what was
// decoded gives the record back byte for byte, except for a length byte beyond its
// field's width, which comes back as the width (the text read as the whole field).
// Encoding is stable: decoding and encoding its result changes nothing.
#include <cstdint>
#include <cstring>

#include "ads/ad_record.h"
#include "ads/reader_file.h"
#include "fuzz_support.h"
#include "platform/bytes.h"

namespace {

struct TextField {
  int offset, width;
};

void CheckAd(const uint8_t* rec) {
  const ads::AdRecord ad = ads::DecodeAdRecord(rec);
  FUZZ_CHECK(ad.PosterName.size() <= ads::kPosterNameWidth);
  FUZZ_CHECK(ad.Heading.size() <= ads::kHeadingWidth);
  for (const auto& line : ad.TextLines) FUZZ_CHECK(line.size() <= ads::kTextLineWidth);
  FUZZ_CHECK(ad.PostDate == platform::GetI32(rec + ads::kPostDateOffset));
  FUZZ_CHECK(ad.Anonymous == rec[ads::kAnonymousOffset]);

  uint8_t out[ads::kAdRecordSize];
  ads::EncodeAdRecord(ad, out);
  uint8_t want[ads::kAdRecordSize];
  std::memcpy(want, rec, sizeof want);
  TextField fields[2 + ads::kTextLineCount] = {{ads::kPosterNameOffset, ads::kPosterNameWidth},
                                               {ads::kHeadingOffset, ads::kHeadingWidth}};
  for (int k = 0; k < ads::kTextLineCount; ++k) {
    fields[2 + k] = {ads::kTextLinesOffset + k * ads::kTextLineStride, ads::kTextLineWidth};
  }
  for (const TextField& f : fields) {
    if (want[f.offset] > f.width) want[f.offset] = static_cast<uint8_t>(f.width);
  }
  FUZZ_CHECK(std::memcmp(out, want, sizeof out) == 0);

  uint8_t again[ads::kAdRecordSize];
  ads::EncodeAdRecord(ads::DecodeAdRecord(out), again);
  FUZZ_CHECK(std::memcmp(out, again, sizeof out) == 0);
}

void CheckReader(const uint8_t* rec) {
  const ads::ReaderRecord r = ads::DecodeReaderRecord(rec);
  FUZZ_CHECK(r.ReaderName.size() <= ads::kReaderNameWidth);
  FUZZ_CHECK(r.LastScanDate == platform::GetI32(rec + 26));
  uint8_t out[ads::kReaderRecordSize];
  ads::EncodeReaderRecord(r, out);
  const ads::ReaderRecord back = ads::DecodeReaderRecord(out);
  FUZZ_CHECK(back.ReaderName == r.ReaderName && back.LastScanDate == r.LastScanDate);
  // What a reader record does not use is written as zeros.
  for (int i = 1 + static_cast<int>(r.ReaderName.size()); i < 26; ++i) FUZZ_CHECK(out[i] == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t rec[ads::kAdRecordSize];
  for (size_t at = 0; at < size || at == 0; at += ads::kAdRecordSize) {
    const size_t n = size - at < sizeof rec ? size - at : sizeof rec;
    std::memset(rec, 0, sizeof rec);
    if (n > 0) std::memcpy(rec, data + at, n);
    CheckAd(rec);
    if (at == 0) CheckReader(rec);
  }
  return 0;
}
