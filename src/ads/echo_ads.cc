/*
 * Converts ad entries to and from fixed-size records and keeps the file that holds them. Reading
 * splits the file into whole entries and a tail, which a whole-file write puts back after the
 * entries. Appending and rewriting one entry normally touch only that record's bytes. An ad is
 * matched to its entry by category, post date and a checksum of its texts, so a changed ad needs
 * its entry updated too.
 */
#include "ads/echo_ads.h"

#include <algorithm>
#include <numeric>

#include "ads/whole_file.h"
#include "platform/bytes.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"

namespace ads {

namespace {

uint32_t CrcUpdate(uint32_t crc, std::string_view bytes) {
  for (char ch : bytes) {
    crc ^= static_cast<uint8_t>(ch);
    // The mask is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied without a branch. The starting value and final inversion are left to AdTextsCrc,
    // which lets calls be chained.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc;
}

// The length byte marks where each text ends: "ab" then "c" gives other input than "a" then "bc".
uint32_t CrcText(uint32_t crc, std::string_view text, size_t width) {
  const std::string_view kept = text.substr(0, std::min(text.size(), width));
  const char length = static_cast<char>(kept.size());
  return CrcUpdate(CrcUpdate(crc, std::string_view(&length, 1)), kept);
}

}  // namespace

void EncodeEchoAdEntry(const EchoAdEntry& e, uint8_t* out) {
  // The raw bytes must go first: the fields then overwrite their own places, and bytes 138 to 191
  // survive from the record as read.
  std::copy(e.raw.begin(), e.raw.end(), out);
  out[kEchoAdCategoryOffset] = e.category;
  platform::PutI32(out + kEchoAdDateOffset, e.post_date);
  platform::PutU32(out + kEchoAdCrcOffset, e.crc);
  platform::PutPString(out + kEchoAdIdOffset, kEchoAdIdWidth + 1, e.ad_id);
  platform::PutPString(out + kEchoAdBoardOffset, kEchoAdBoardWidth + 1, e.board);
  platform::PutPString(out + kEchoAdOriginOffset, kEchoAdOriginWidth + 1, e.origin);
}

EchoAdEntry DecodeEchoAdEntry(const uint8_t* in) {
  EchoAdEntry e;
  std::copy(in, in + kEchoAdEntrySize, e.raw.begin());
  e.category = in[kEchoAdCategoryOffset];
  e.post_date = platform::GetI32(in + kEchoAdDateOffset);
  e.crc = platform::GetU32(in + kEchoAdCrcOffset);
  e.ad_id = platform::GetPString(in + kEchoAdIdOffset, kEchoAdIdWidth + 1);
  e.board = platform::GetPString(in + kEchoAdBoardOffset, kEchoAdBoardWidth + 1);
  e.origin = platform::GetPString(in + kEchoAdOriginOffset, kEchoAdOriginWidth + 1);
  return e;
}

uint32_t AdTextsCrc(const AdRecord& ad) {
  uint32_t crc = CrcText(0xFFFFFFFFu, ad.PosterName, kPosterNameWidth);
  crc = CrcText(crc, ad.Heading, kHeadingWidth);
  crc = std::accumulate(
      ad.TextLines.begin(), ad.TextLines.end(), crc,
      [](uint32_t c, const std::string& line) { return CrcText(c, line, kTextLineWidth); });
  return crc ^ 0xFFFFFFFFu;
}

bool EntryIsFor(const EchoAdEntry& e, int category, const AdRecord& ad) {
  return e.category == category && e.post_date == ad.PostDate && e.crc == AdTextsCrc(ad);
}

// Entries are added to those already in `f`, so pass a fresh one. A failed read leaves `f`
// untouched.
bool ReadEchoAds(EchoAdsFile& f) {
  SettleReplacement(kEchoAdsFile);
  if (!platform::FileExistsAnyAttr(kEchoAdsFile)) return true;
  std::string bytes;
  if (!ReadWholeFile(kEchoAdsFile, bytes)) return false;
  // Rounds down to whole records: 400 bytes give 384, so two entries and a tail of 16 bytes.
  const size_t whole = bytes.size() / kEchoAdEntrySize * kEchoAdEntrySize;
  for (size_t off = 0; off < whole; off += kEchoAdEntrySize) {
    f.entries.push_back(DecodeEchoAdEntry(reinterpret_cast<const uint8_t*>(bytes.data()) + off));
  }
  f.tail = bytes.substr(whole);
  return true;
}

int WriteEchoAds(const EchoAdsFile& f) {
  std::string bytes(f.entries.size() * kEchoAdEntrySize, '\0');
  for (size_t i = 0; i < f.entries.size(); ++i) {
    EncodeEchoAdEntry(f.entries[i],
                      reinterpret_cast<uint8_t*>(bytes.data()) + i * kEchoAdEntrySize);
  }
  return ReplaceFileWhole(kEchoAdsFile, bytes + f.tail);
}

int AppendEchoAd(const EchoAdEntry& e) {
  SettleReplacement(kEchoAdsFile);
  int64_t size = 0;
  const bool exists = platform::FileExistsAnyAttr(kEchoAdsFile);
  if (exists && !WholeFileSize(kEchoAdsFile, size)) return platform::kDosDiskReadError;
  // At 384 bytes the new entry is written at offset 384; at 400 the 16 odd bytes would misalign
  // it, so the file is rebuilt.
  if (exists && size % kEchoAdEntrySize != 0) {
    EchoAdsFile f;
    if (!ReadEchoAds(f)) return platform::kDosDiskReadError;
    f.entries.push_back(e);
    return WriteEchoAds(f);
  }
  std::string bytes(kEchoAdEntrySize, '\0');
  EncodeEchoAdEntry(e, reinterpret_cast<uint8_t*>(bytes.data()));
  if (!exists) return WriteFileCommitted(kEchoAdsFile, bytes);
  return WriteInPlaceCommitted(kEchoAdsFile, size, bytes);
}

int RewriteEchoAd(size_t index, const EchoAdEntry& e) {
  std::string bytes(kEchoAdEntrySize, '\0');
  EncodeEchoAdEntry(e, reinterpret_cast<uint8_t*>(bytes.data()));
  // `index` must come from a read under the same hold of the lock, since a removal shifts later
  // entries. Index 2 starts at byte 384.
  return WriteInPlaceCommitted(kEchoAdsFile, static_cast<int64_t>(index) * kEchoAdEntrySize, bytes);
}

}  // namespace ads
