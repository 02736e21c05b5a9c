// reader.dat on arbitrary content, updated for one caller. The first byte gives the
// length of the caller's name (0-39), the bytes after it the name, and the rest is
// the file.
//
// Whatever the bytes, RecordScanDate either changes exactly one thing, the date of
// the first record holding the caller's name (cut to 25), or appends one record for
// a caller without one, over a torn last record if there is one; or it ends with a
// run-time error and leaves the file as it was. The ads lock is free again afterwards.
#include <cstdint>
#include <cstring>
#include <string>

#include "ads/ad_record.h"
#include "ads/ads_lock.h"
#include "ads/reader_file.h"
#include "fuzz_support.h"
#include "platform/bytes.h"
#include "platform/program_end.h"

namespace {

constexpr int32_t kToday = 19940309;

const uint8_t* Bytes(const std::string& s, size_t at) {
  return reinterpret_cast<const uint8_t*>(s.data()) + at;
}

// The position of the first whole record of `file` with this name, or npos.
size_t FindRecord(const std::string& file, const std::string& key) {
  for (size_t pos = 0; pos + ads::kReaderRecordSize <= file.size(); pos += ads::kReaderRecordSize) {
    if (ads::DecodeReaderRecord(Bytes(file, pos)).ReaderName == key) return pos;
  }
  return std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  fuzz::ResetCommonState();
  // The lock's own files and its watch on the directory stay from one input to the
  // next, as they do for a whole call (closing the watch costs milliseconds).
  static bool first = true;
  if (first) {
    ads::ResetAdsLockAfterFork();
    first = false;
  }
  const size_t name_len = std::min<size_t>(data[0] % 40, size - 1);
  const std::string name(reinterpret_cast<const char*>(data + 1), name_len);
  const std::string before(reinterpret_cast<const char*>(data + 1 + name_len), size - 1 - name_len);
  fuzz::WriteWorkFile(ads::kReaderFileName, before);
  const std::string key = name.substr(0, ads::kReaderNameWidth);

  try {
    const int32_t since = ads::RecordScanDate(name, kToday);
    const std::string after = fuzz::ReadWorkFile(ads::kReaderFileName);
    const size_t pos = FindRecord(before, key);
    if (pos != std::string::npos) {
      FUZZ_CHECK(since == platform::GetI32(Bytes(before, pos + 26)));
      std::string want = before;
      platform::PutI32(reinterpret_cast<uint8_t*>(want.data()) + pos + 26, kToday);
      FUZZ_CHECK(after == want);
    } else {
      FUZZ_CHECK(since == 0);
      const size_t whole = before.size() / ads::kReaderRecordSize * ads::kReaderRecordSize;
      FUZZ_CHECK(after.size() == whole + ads::kReaderRecordSize);
      FUZZ_CHECK(after.compare(0, whole, before, 0, whole) == 0);
      const ads::ReaderRecord added = ads::DecodeReaderRecord(Bytes(after, whole));
      FUZZ_CHECK(added.ReaderName == key && added.LastScanDate == kToday);
    }
  } catch (const platform::ProgramEnd& end) {
    FUZZ_CHECK(end.kind == platform::EndKind::kRunTimeError);
    // What the lock's exit step does at a program end.
    if (ads::AdsLockHeld()) ads::ReleaseAdsLock();
    FUZZ_CHECK(fuzz::ReadWorkFile(ads::kReaderFileName) == before);
  }
  FUZZ_CHECK(!ads::AdsLockHeld());
  FUZZ_CHECK(!fuzz::WorkFileExists(ads::kLockFileName));
  return 0;
}
