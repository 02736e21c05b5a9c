// Delivering a reply letter as private mail in the host BBS's subboard "MAIL".
#pragma once

namespace ads {

// Mails the node's reply letter file to the poster of the current ad: from the
// replier, or from "SYSOP" when the ad is anonymous. Failures are reported on the
// screens only (the host data layer reports its own and may end the program); there
// is no result.
void MailReplyLetter();

}  // namespace ads
