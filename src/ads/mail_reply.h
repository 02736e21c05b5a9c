// Delivering a reply letter as private mail in the host BBS's subboard "MAIL".
#pragma once

#include <string>

#include "ads/ad_record.h"
#include "ads/ads_session.h"
#include "platform/status.h"

namespace ads {

constexpr const char* kReplySubject = "A Reply To Your Ad";

// A reply as its delivery is given it: the ad answered and what the replier wrote,
// put together once by where the reply comes from (a caller's screen, another board's
// netmail).
struct ReplyLetter {
  AdRecord Ad;
  ReplyDraft Draft;
};

// The name `reply` is sent in: the replier, or "SYSOP" when the ad is anonymous.
std::string ReplySender(const ReplyLetter& reply);

enum class MailOutcome {
  kMailed,      // stored as new mail of the poster
  kNoHostBase,  // this host has no MAIL base of this kind (no configuration, users or base)
  kNotMailed,   // the base is there but the letter did not reach the poster's mail
};

struct MailResult {
  MailOutcome outcome = MailOutcome::kNotMailed;
  // A file that kept failing (the host's, or the letter): the door cannot go on, but
  // the letter is to be kept first. The outcome is then kNotMailed.
  platform::Status failure;
};

// Mails the letter file `letter_file` of `reply` to the ad's poster. The host data layer
// reports its own failures on the sysop's screen; `report_absence` also names a
// missing configuration, user file or base there. Damage met on the way (a bad link,
// a counter at its limit, a lock not had) leaves the base as it was and gives
// kNotMailed. The host's files are closed again whatever happens. Without `to_caller`
// (a reply with no caller behind it) nothing is written for a caller: what would be
// goes to the sysop.
MailResult MailReplyLetter(const ReplyLetter& reply, const std::string& letter_file,
                           bool report_absence = true, bool to_caller = true);

}  // namespace ads
