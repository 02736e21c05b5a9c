// A category data file of arbitrary content, read and changed as the ads screens do.
// The first byte is the ad number (0-255), the second the operation (low two bits: 0
// and 3 count, 1 fetch and store an edit, 2 delete; bit 7: the backup file is
// missing); the rest is the data file.
//
// Whatever the bytes: the count is the number of whole records; a fetch finds an ad
// exactly when the number names a whole record, and takes that record; an edit stored
// over it changes that record alone, and only its heading; a delete leaves the whole
// records but that one, with the old file as the backup and no temporary file behind;
// a missing backup ends the delete with a run-time error and changes nothing. The ads
// lock is free again afterwards.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "ads/ad_record.h"
#include "ads/ads_file.h"
#include "ads/ads_lock.h"
#include "ads/ads_session.h"
#include "ads/rules.h"
#include "fuzz_support.h"
#include "platform/program_end.h"

namespace {

constexpr const char* kData = "Cars.DAT";
constexpr const char* kBackup = "Cars.BAK";

std::string Record(const std::string& file, int n) {
  return file.substr(static_cast<size_t>(n - 1) * ads::kAdRecordSize, ads::kAdRecordSize);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  fuzz::ResetCommonState();
  // The lock's files and its watch stay from one input to the next, as for a call.
  static bool first = true;
  if (first) {
    ads::ResetAdsLockAfterFork();
    first = false;
  }
  const int16_t n = data[0];
  const int op = (data[1] & 3) % 3;
  const bool backup = (data[1] & 0x80) == 0;
  const std::string before(reinterpret_cast<const char*>(data + 2), size - 2);
  const int count = static_cast<int>(before.size() / ads::kAdRecordSize);
  fuzz::WriteWorkFile(kData, before);
  std::remove(kBackup);
  if (backup) fuzz::WriteWorkFile(kBackup, "");
  ads::Rules() = ads::AdsRules{};
  ads::Rules().CategoryCount = 1;
  ads::Rules().CategoryNames[1] = "Cars";
  ads::Rules().DataFileNames[1] = kData;
  ads::Ads() = ads::AdsSession{};

  const bool names_ad = n >= 1 && n <= count;
  try {
    if (op == 0) {
      FUZZ_CHECK(ads::CountAds(kData) == count);
    } else if (op == 1) {
      const std::optional<ads::AdRecord> found = ads::FetchAd(kData, n);
      FUZZ_CHECK(found.has_value() == names_ad);
      if (found) {
        const std::string old = Record(before, n);
        FUZZ_CHECK(std::memcmp(found->raw.data(), old.data(), old.size()) == 0);
        ads::AdRecord changed = *found;
        changed.Heading = "EDITED";
        FUZZ_CHECK(ads::StoreAd(kData, n, *found, changed));
        ads::AdRecord want = ads::DecodeAdRecord(reinterpret_cast<const uint8_t*>(old.data()));
        want.Heading = "EDITED";
        std::string expected = before;
        ads::EncodeAdRecord(want, reinterpret_cast<uint8_t*>(expected.data()) +
                                      static_cast<size_t>(n - 1) * ads::kAdRecordSize);
        FUZZ_CHECK(fuzz::ReadWorkFile(kData) == expected);
      } else {
        FUZZ_CHECK(fuzz::ReadWorkFile(kData) == before);
      }
    } else {
      const bool removed = ads::DeleteAd(kData, n);
      FUZZ_CHECK(backup);
      FUZZ_CHECK(removed == names_ad);
      std::string kept;
      for (int i = 1; i <= count; ++i) {
        if (i != n) kept += Record(before, i);
      }
      FUZZ_CHECK(fuzz::ReadWorkFile(kData) == kept);
      FUZZ_CHECK(fuzz::ReadWorkFile(kBackup) == before);
      FUZZ_CHECK(!fuzz::WorkFileExists(ads::RewriteTempName(kData)));
      FUZZ_CHECK(!fuzz::WorkFileExists(ads::BackupTempName(kData)));
    }
  } catch (const platform::ProgramEnd& end) {
    FUZZ_CHECK(end.kind == platform::EndKind::kRunTimeError);
    FUZZ_CHECK(op == 2 && !backup);
    if (ads::AdsLockHeld()) ads::ReleaseAdsLock();
    FUZZ_CHECK(fuzz::ReadWorkFile(kData) == before);
  }
  FUZZ_CHECK(!ads::AdsLockHeld());
  return 0;
}
