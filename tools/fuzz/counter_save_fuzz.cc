// A private message saved into a sound message base whose counters and links the
// input has changed. The base holds three messages (two to JANE ROE, one to MARY MOE)
// and two members. The input is a list of changes of five bytes each: which counter
// or link (the first byte, taken modulo the table below), then its new 32-bit value
// (little-endian).
//
// Whatever the values, a base the save refuses, or that ends the program, is left as
// it was, and only a base the checker calls damaged is refused. Into one the checker
// calls sound the save stores the message and leaves the base sound. A save checks
// only what it relies on: into a base damaged elsewhere (the middle of a chain, a
// count one off) it stores the message, and the checker then finds the same fault
// there as before, and none ahead of it.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "host_set.h"
#include "hostbbs/base_check.h"
#include "hostbbs/host_layout.h"
#include "hostbbs/index_tree.h"
#include "hostbbs/members.h"
#include "hostbbs/message_base.h"
#include "hostbbs/message_header.h"
#include "hostbbs/message_text.h"
#include "hostbbs/save_message.h"
#include "platform/bytes.h"
#include "platform/program_end.h"

namespace {

enum FileOf { kHdr, kMsg, kMbr };

// The counters and links a save counts on: the file, and the offset of the field.
struct Field {
  FileOf file;
  int32_t at;
};

// The header records start after the info block and both hash tables; the members
// after the record-file and tree headers.
constexpr int32_t kHeaders = hostbbs::kHashTablesPos + hostbbs::kHashTablesBytes;
constexpr int32_t kMembers = hostbbs::kTreeFileDataOffset;

constexpr int32_t Header(int n, int offset) { return kHeaders + (n - 1) * 256 + offset; }
constexpr int32_t Member(int n, int offset) { return kMembers + (n - 1) * 128 + offset; }

constexpr Field kFields[] = {
    {kHdr, 8},  // the free chains' heads
    {kMsg, 8},
    {kMbr, 8},
    {kHdr, hostbbs::kBaseInfoPos + hostbbs::kInfoMessageCount},
    {kHdr, hostbbs::kBaseInfoPos + hostbbs::kInfoHighestNumber},
    {kHdr, hostbbs::kBaseInfoPos + hostbbs::kInfoFirstNumber},
    {kHdr, hostbbs::kBaseInfoPos + hostbbs::kInfoLastNumber},
    {kHdr, hostbbs::kBaseInfoPos + hostbbs::kInfoLastHeaderRecord},
    {kMbr, hostbbs::kTreeHeaderPos},      // the member tree's root
    {kMbr, hostbbs::kTreeHeaderPos + 8},  // and its count
    {kHdr, Header(1, hostbbs::kHdrNumber)},
    {kHdr, Header(3, hostbbs::kHdrNumber)},
    {kHdr, Header(1, hostbbs::kHdrNextSaved)},
    {kHdr, Header(2, hostbbs::kHdrNextSavedRecord)},
    {kHdr, Header(3, hostbbs::kHdrPrevLatest)},
    {kHdr, Header(1, hostbbs::kHdrNextToRecipient)},
    {kHdr, Header(1, hostbbs::kHdrNextToRecipientRecord)},
    {kHdr, Header(2, hostbbs::kHdrPrevToRecipient)},
    {kHdr, Header(2, hostbbs::kHdrRecipient)},  // a length byte and three characters
    {kHdr, Header(4, 2)},                       // free records' links
    {kMsg, 12 + 3 * 256 + 2},
    {kMbr, Member(3, 2)},
    {kMbr, Member(1, hostbbs::kMemberFirstMail)},
    {kMbr, Member(1, hostbbs::kMemberLastMail)},
    {kMbr, Member(1, hostbbs::kMemberLastMailRecord)},
    {kMbr, Member(2, hostbbs::kMemberLastMail)},
};
constexpr size_t kFieldCount = sizeof kFields / sizeof kFields[0];

// One message of two lines from JOHN DOE to `to`, saved as the door saves a reply.
void Save(const std::string& to) {
  hostbbs::MessageText text;
  hostbbs::NewMessageText(text);
  hostbbs::AddTextLine(text, "I would like to buy the bike you have for sale.");
  hostbbs::AddTextLine(text, "Is it still there?");
  std::vector<uint8_t> h = hostbbs::ComposeMessageHeader("JOHN DOE", to, "A Reply To Your Ad");
  if (!hostbbs::LockBase(15, true)) return;
  hostbbs::ResolveRecipient(to);
  hostbbs::SaveMessage(text, h.data(), 0, false, true, true);
  hostbbs::CommitSave();
  hostbbs::UnlockBase();
}

// The sound base every input starts from, made once by the door's own saves.
const std::vector<std::string>& SoundBase() {
  static const std::vector<std::string> files = [] {
    fuzz::ResetCommonState();
    fuzz::LayOutHostWithBase({});
    FUZZ_CHECK(hostbbs::LayOutEmptyBase("mail\\", "MAIL") == 0);
    std::vector<std::string> out;
    if (fuzz::OpenHostAndBase()) {
      for (const char* to : {"JANE ROE", "MARY MOE", "JANE ROE"}) Save(to);
    }
    fuzz::CloseHost();
    for (const char* ext : {"HDR", "MSG", "MBR"}) out.push_back(fuzz::BaseFile(ext));
    FUZZ_CHECK(hostbbs::CheckMessageBase("mail\\", "MAIL").fault.empty());
    return out;
  }();
  return files;
}

// A fault with its numbers taken out: the same fault after a save moved them on.
std::string Folded(const std::string& fault) {
  std::string out;
  for (char c : fault) {
    const bool digit = c >= '0' && c <= '9';
    if (!digit) out += c;
    if (digit && (out.empty() || out.back() != 'N')) out += 'N';
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> files = SoundBase();
  for (size_t i = 0; i + 5 <= size; i += 5) {
    const Field& f = kFields[data[i] % kFieldCount];
    std::string& file = files[f.file];
    if (static_cast<size_t>(f.at) + 4 > file.size()) continue;
    platform::PutI32(reinterpret_cast<uint8_t*>(file.data()) + f.at,
                     platform::GetI32(data + i + 1));
  }
  fuzz::ResetCommonState();
  const fuzz::BaseFiles base{files[0], files[1], files[2]};
  fuzz::LayOutHostWithBase(base);
  const hostbbs::BaseCheck before = hostbbs::CheckMessageBase("mail\\", "MAIL");

  bool ended = false;
  int32_t saved = 0;
  try {
    if (fuzz::OpenHostAndBase() && hostbbs::LockBase(15, true)) {
      hostbbs::MessageText text;
      hostbbs::NewMessageText(text);
      hostbbs::AddTextLine(text, "Is the bike still for sale?");
      std::vector<uint8_t> h =
          hostbbs::ComposeMessageHeader("JOHN DOE", "JANE ROE", "A Reply To Your Ad");
      if (hostbbs::CheckBaseForSave(text, "JANE ROE")) {
        hostbbs::ResolveRecipient("JANE ROE");
        saved = hostbbs::SaveMessage(text, h.data(), 0, false, true, true);
      }
      hostbbs::CommitSave();
      hostbbs::UnlockBase();
    }
  } catch (const platform::ProgramEnd& end) {
    ended = true;
    FUZZ_CHECK(end.code == 2);
  }
  fuzz::CloseHost();
  if (saved == 0) {
    // Refused before anything was written, and only for damage.
    FUZZ_CHECK(!before.fault.empty());
    if (!fuzz::BaseUnchanged(base)) {
      std::fprintf(stderr, "written into a damaged base: %s\n", before.fault.c_str());
      FUZZ_CHECK(false);
    }
    return 0;
  }
  FUZZ_CHECK(!ended);
  const hostbbs::BaseCheck after = hostbbs::CheckMessageBase("mail\\", "MAIL");
  if (Folded(after.fault) != Folded(before.fault)) {
    std::fprintf(stderr, "before the save: %s\nafter the save: %s\n", before.fault.c_str(),
                 after.fault.c_str());
    FUZZ_CHECK(false);
  }
  return 0;
}
