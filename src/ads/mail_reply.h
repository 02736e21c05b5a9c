// Delivering a reply letter as private mail in the host BBS's subboard "MAIL".
#pragma once

namespace ads {

// Mails the letter in the node's reply letter file to the poster of the current ad.
// Reports its failures on the screens only; has no result.
void MailReplyLetter();

}  // namespace ads
