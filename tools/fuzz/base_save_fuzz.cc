// A private message saved into a message base of arbitrary content. The first byte
// picks the recipient (JANE ROE, BIKER, who is MARY MOE, or NOBODY, who is no user)
// and the next four the reply target (little-endian: 0 a new thread, > 0 a message
// identifier, < 0 minus a message number); then come MAIL.HDR, MAIL.MSG and MAIL.MBR,
// separated by a line "|FILE|".
//
// Whatever the bytes, the save ends: saved, refused, or a READ report that ends the
// program (exit code 2). Into a base that the check finds sound, the save never ends
// the program and leaves the base sound.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "host_set.h"
#include "hostbbs/base_check.h"
#include "hostbbs/message_base.h"
#include "hostbbs/message_header.h"
#include "hostbbs/message_text.h"
#include "hostbbs/save_message.h"
#include "platform/bytes.h"
#include "platform/program_end.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  static const char* const kRecipients[] = {"JANE ROE", "BIKER", "NOBODY", "MARY MOE"};
  const std::string to = kRecipients[data[0] % 4];
  const int32_t target = platform::GetI32(data + 1);
  fuzz::ResetCommonState();
  const fuzz::BaseFiles files = fuzz::SplitBaseFiles(data + 5, size - 5);
  fuzz::LayOutHostWithBase(files);
  const bool sound = hostbbs::CheckMessageBase("mail\\", "MAIL").fault.empty();

  bool ended = false;
  try {
    if (fuzz::OpenHostAndBase() && hostbbs::LockBase(15, true)) {
      hostbbs::MessageText text;
      hostbbs::NewMessageText(text);
      hostbbs::AddTextLine(text, "I would like to buy the bike you have for sale.");
      hostbbs::AddTextLine(text, "Is it still there?");
      std::vector<uint8_t> h = hostbbs::ComposeMessageHeader("JOHN DOE", to, "A Reply To Your Ad");
      hostbbs::ResolveRecipient(to);
      hostbbs::SaveMessage(text, h.data(), target, false, true, true);
      hostbbs::CommitSave();
      hostbbs::UnlockBase();
    }
  } catch (const platform::ProgramEnd& end) {
    ended = true;
    FUZZ_CHECK(end.code == 2);
  }
  fuzz::CloseHost();
  if (sound) {
    FUZZ_CHECK(!ended);
    const hostbbs::BaseCheck after = hostbbs::CheckMessageBase("mail\\", "MAIL");
    if (!after.fault.empty()) {
      std::fprintf(stderr, "after the save: %s\n", after.fault.c_str());
      FUZZ_CHECK(after.fault.empty());
    }
  }
  return 0;
}
