// A record file indexed by a tree (as USER.SL2, ALIAS.SL2, SUBBOARD.SL2 and the
// members of a message base are), with arbitrary content, opened, read, searched and
// inserted into. The first byte picks the key's place (bit 0: the name at 43, else
// at 17) and the owner's record layout (bit 1: exactly 128 bytes, else up to 256);
// the second byte is the key's length (0-31) and the key follows; the rest is the
// file.
//
// Whatever the bytes: the open refuses a header that cannot describe the file (a
// file shorter than its header is a READ report), and then nothing is read through it; every record
// the file holds reads without an error; a search and an insert end, with an answer, a "damaged"
// answer, or a READ report that ends the program; a damaged tree or a key already there leaves the
// file unchanged; and a key inserted is found again at the record returned, with
// the tree's count one higher.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "hostbbs/index_tree.h"
#include "hostbbs/record_file.h"
#include "hostbbs/reset_for_tests.h"
#include "hostbbs/shared_file.h"
#include "platform/bytes.h"
#include "platform/program_end.h"

namespace {

constexpr const char* kFile = "TREE.SL2";

std::vector<uint8_t> KeyRecord(size_t size, int offset, const std::string& name) {
  std::vector<uint8_t> rec(size, 0);
  platform::PutPString(&rec[offset], 26, name);
  return rec;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  fuzz::ResetUpTo(hostbbs::ResetForTests);
  hostbbs::SetHostLineObserverForTest([](std::string_view) {});
  const hostbbs::TreeCompare compare =
      (data[0] & 1) ? hostbbs::kCompareByAlias : hostbbs::kCompareByName;
  const bool members = (data[0] & 2) != 0;
  const size_t key_len = std::min<size_t>(data[1] % 32, size - 2);
  const std::string name(reinterpret_cast<const char*>(data + 2), key_len);
  const std::string before(reinterpret_cast<const char*>(data + 2 + key_len), size - 2 - key_len);
  fuzz::WriteWorkFile(kFile, before);

  hostbbs::RecordFile rf;
  hostbbs::RecordFileInit(rf);
  rf.path = kFile;
  rf.min_record_size = members ? 128 : static_cast<uint16_t>(compare.offset + 26);
  rf.max_record_size = members ? 128 : 256;
  bool opened = false;
  try {
    opened = hostbbs::RecordFileOpen(rf);
  } catch (const platform::ProgramEnd& end) {
    FUZZ_CHECK(end.code == 2 && before.size() < hostbbs::kRecordFileHeaderSize);
  }
  if (!opened) {
    FUZZ_CHECK(fuzz::ReadWorkFile(kFile) == before);
    hostbbs::RecordFileInit(rf);
    return 0;
  }
  try {
    FUZZ_CHECK(rf.record_size >= rf.min_record_size && rf.record_size <= rf.max_record_size);
    const int32_t count = hostbbs::RecordCount(rf);
    std::vector<uint8_t> rec(rf.record_size);
    for (int32_t n = 1; n <= count && n <= 64; ++n) hostbbs::ReadRecord(rf, n, rec.data());
  } catch (const platform::ProgramEnd&) {
    FUZZ_CHECK(!"a record inside the file could not be read");
  }

  try {
    std::vector<uint8_t> key = KeyRecord(rf.record_size, compare.offset, name);
    const hostbbs::TreeSearchResult found = hostbbs::TreeSearch(rf, key.data(), compare);
    const int32_t tree_count = hostbbs::TreeCount(rf);
    std::vector<uint8_t> record = KeyRecord(rf.record_size, compare.offset, name);
    const int32_t n = hostbbs::TreeInsert(rf, record.data(), compare, 0);
    if (found.damaged || found.result == hostbbs::kTreeFound) {
      FUZZ_CHECK(n == 0);
      FUZZ_CHECK(fuzz::ReadWorkFile(kFile) == before);
    } else if (n != 0) {
      std::vector<uint8_t> again = KeyRecord(rf.record_size, compare.offset, name);
      const hostbbs::TreeSearchResult now = hostbbs::TreeSearch(rf, again.data(), compare);
      FUZZ_CHECK(!now.damaged && now.result == hostbbs::kTreeFound && now.found == n);
      FUZZ_CHECK(hostbbs::TreeCount(rf) == tree_count + 1);
    }
  } catch (const platform::ProgramEnd& end) {
    FUZZ_CHECK(end.code == 2);
  }
  hostbbs::RecordFileInit(rf);  // closes the file, whatever state it was left in
  return 0;
}
