// reader.dat: per caller name, the day of that caller's last new-ad scan.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ads {

constexpr const char* kReaderFileName = "reader.dat";
constexpr int kReaderRecordSize = 30;
constexpr int kReaderNameWidth = 25;

struct ReaderRecord {
  std::string ReaderName;  // at most 25
  int32_t LastScanDate = 0;
};

void EncodeReaderRecord(const ReaderRecord& r, uint8_t* out);
ReaderRecord DecodeReaderRecord(const uint8_t* in);

// Under the AdsLock: finds the caller's record (name cut to 25, exact), sets its date
// to `today` (appending a record when there is none) and returns the date it held
// before, 0 for a caller without a record. On a disk with no room for a new record
// the file stays as it was and the scan goes on.
int32_t RecordScanDate(std::string_view user_name, int32_t today);

}  // namespace ads
