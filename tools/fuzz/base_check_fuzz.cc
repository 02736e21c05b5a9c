// The message base read as the sysop's reader and the door read it, on arbitrary
// files: the input is MAIL.HDR, MAIL.MSG and MAIL.MBR, separated by a line "|FILE|".
//
// Whatever the bytes: the whole-base check and listing ends without ending the
// program; header and member lookups end with an answer or a READ report (exit code
// 2); nothing is written into the base. And when the check finds the base sound, the
// lookups agree with it: every live header is found by its number and by its
// identifier, at its own record.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "host_set.h"
#include "hostbbs/base_check.h"
#include "hostbbs/members.h"
#include "hostbbs/message_base.h"
#include "platform/bytes.h"
#include "platform/program_end.h"

namespace {

struct LiveHeader {
  int32_t record, number, id;
};

// The live headers of a sound .HDR image (status 0).
std::vector<LiveHeader> LiveHeaders(std::string_view hdr) {
  std::vector<LiveHeader> out;
  const auto* b = reinterpret_cast<const uint8_t*>(hdr.data());
  const int32_t offset = platform::GetI32(b + 4);
  int32_t r = 1;
  for (size_t at = static_cast<size_t>(offset); at + hostbbs::kHeaderRecordSize <= hdr.size();
       at += hostbbs::kHeaderRecordSize, ++r) {
    if (b[at] == 0) {
      out.push_back({r, platform::GetI32(b + at + hostbbs::kHdrNumber),
                     platform::GetI32(b + at + hostbbs::kHdrId)});
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ResetCommonState();
  const fuzz::BaseFiles files = fuzz::SplitBaseFiles(data, size);
  fuzz::LayOutHostWithBase(files);

  hostbbs::BaseCheck check;
  try {
    check = hostbbs::CheckMessageBase("mail\\", "MAIL");
  } catch (const platform::ProgramEnd&) {
    FUZZ_CHECK(!"the base check ended the program");
  }
  FUZZ_CHECK(fuzz::BaseUnchanged(files));
  const bool sound = check.fault.empty();

  uint8_t buf[256];
  try {
    if (fuzz::OpenHostAndBase()) {
      if (sound) {
        for (const LiveHeader& h : LiveHeaders(files.hdr)) {
          FUZZ_CHECK(hostbbs::FindHeader(buf, 0, h.number, 0) == h.record);
          FUZZ_CHECK(hostbbs::FindHeader(buf, 1, h.id, h.record) == h.record);
        }
      }
      for (int32_t key : {0, 1, 2, 5, 1024, 1025, 65536}) {
        hostbbs::FindHeader(buf, 0, key, key % 7);
        hostbbs::FindHeader(buf, 1, key, 0);
      }
      for (const char* name : {"JANE ROE", "JOHN DOE", "MARY MOE", "NOBODY"}) {
        hostbbs::FindMember(name, buf);
      }
    }
  } catch (const platform::ProgramEnd& end) {
    FUZZ_CHECK(!sound && end.code == 2);
  }
  fuzz::CloseHost();
  FUZZ_CHECK(fuzz::BaseUnchanged(files));
  return 0;
}
