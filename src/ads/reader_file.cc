#include "ads/reader_file.h"

#include <cstring>

#include "ads/ad_record.h"
#include "ads/ads_file.h"
#include "ads/ads_lock.h"
#include "platform/bytes.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/program_end.h"

namespace ads {

void EncodeReaderRecord(const ReaderRecord& r, uint8_t* out) {
  std::memset(out, 0, kReaderRecordSize);
  platform::PutPString(out, kReaderNameWidth + 1, r.ReaderName);
  platform::PutI32(out + 26, r.LastScanDate);
}

ReaderRecord DecodeReaderRecord(const uint8_t* in) {
  ReaderRecord r;
  r.ReaderName = platform::GetPString(in, kReaderNameWidth + 1);
  r.LastScanDate = platform::GetI32(in + 26);
  return r;
}

int32_t RecordScanDate(std::string_view user_name, int32_t today) {
  std::string key(user_name.substr(0, kReaderNameWidth));
  AdsLockScope lock;
  platform::DosFile f;
  platform::FileCloser f_closer(f);
  CheckFile(platform::FileOpen(kReaderFileName, platform::FileAccess::kReadWrite, f),
            kReaderFileName);
  int64_t size = 0;
  CheckFile(platform::FileSize(f, size), kReaderFileName);
  int32_t since = 0;
  int64_t pos = 0;
  bool found = false;
  uint8_t rec[kReaderRecordSize];
  // Whole records only: a crash in the middle of an append leaves a torn last record,
  // which is no caller's; a new record is written over it, which makes the file whole.
  int64_t whole = size / kReaderRecordSize * kReaderRecordSize;
  for (; pos < whole; pos += kReaderRecordSize) {
    size_t done = 0;
    CheckFile(platform::FileReadAt(f, pos, rec, kReaderRecordSize, done), kReaderFileName);
    if (done != kReaderRecordSize)
      platform::RunTimeError(platform::kDosReadPastEnd, kReaderFileName);
    ReaderRecord r = DecodeReaderRecord(rec);
    if (r.ReaderName == key) {
      since = r.LastScanDate;
      found = true;
      break;
    }
  }
  if (found) {
    platform::PutI32(rec + 26, today);  // the rest of the record is written back as read
  } else {
    EncodeReaderRecord({key, today}, rec);
  }
  size_t done = 0;
  int e = platform::FileWriteAt(f, pos, rec, kReaderRecordSize, done);
  // Cut short, a new record is a torn last record, which the next one is written over.
  if (e != platform::kDosDiskWriteError) CheckFile(e, kReaderFileName);
  CheckFile(platform::FileClose(f), kReaderFileName);
  return since;
}

}  // namespace ads
