// echo-ads.dat: the ads that have gone to the echo area or come from it, one 192-byte
// record each, tied to their category records by category, post date and a CRC of
// their texts (the 422-byte ad record has no room for more).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ads/ad_record.h"

namespace ads {

constexpr const char* kEchoAdsFile = "echo-ads.dat";
constexpr int kEchoAdEntrySize = 192;
constexpr int kEchoAdIdWidth = 72;
constexpr int kEchoAdBoardWidth = 30;
constexpr int kEchoAdOriginWidth = 24;

struct EchoAdEntry {
  uint8_t category = 0;   // 1-9
  int32_t post_date = 0;  // as stored in the ad record
  uint32_t crc = 0;       // AdTextsCrc of the ad record
  std::string ad_id;      // the MSGID of the ad's first post
  std::string board;      // the board of origin's name
  std::string origin;     // the board of origin's address, "2:250/1"
  // The record as read; bytes not interpreted are written back as they were.
  std::array<uint8_t, kEchoAdEntrySize> raw{};
};

// Field offsets.
constexpr int kEchoAdCategoryOffset = 0;
constexpr int kEchoAdDateOffset = 1;
constexpr int kEchoAdCrcOffset = 5;
constexpr int kEchoAdIdOffset = 9;
constexpr int kEchoAdBoardOffset = 82;
constexpr int kEchoAdOriginOffset = 113;

void EncodeEchoAdEntry(const EchoAdEntry& e, uint8_t* out);
EchoAdEntry DecodeEchoAdEntry(const uint8_t* in);

// CRC-32 (zlib's) of the ad's poster name, heading and five lines in record order,
// each as its length byte and its characters, cut to their widths as stored.
uint32_t AdTextsCrc(const AdRecord& ad);

// Whether the entry names this record of `category`.
bool EntryIsFor(const EchoAdEntry& e, int category, const AdRecord& ad);

// echo-ads.dat as read: its whole entries, and bytes past the last one kept as they
// were.
struct EchoAdsFile {
  std::vector<EchoAdEntry> entries;
  std::string tail;
};

// Reads echo-ads.dat (none: no entries), settling a replacement a crash left half
// done. False when it cannot be read. With the AdsLock held.
bool ReadEchoAds(EchoAdsFile& f);
// Replaces echo-ads.dat whole; 0, or the DOS error of what failed. With the AdsLock
// held.
int WriteEchoAds(const EchoAdsFile& f);
// Adds one entry after the whole entries of echo-ads.dat (made when missing), in place
// unless bytes past them are there to keep (the file is then replaced whole, with them
// after the new entry). 0, or the DOS error. With the AdsLock held.
int AppendEchoAd(const EchoAdEntry& e);
// Writes entry number `index` (0 the first) of echo-ads.dat in place. 0, or the DOS
// error. With the AdsLock held.
int RewriteEchoAd(size_t index, const EchoAdEntry& e);

}  // namespace ads
