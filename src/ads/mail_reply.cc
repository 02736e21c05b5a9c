#include "ads/mail_reply.h"

namespace ads {

// PLACEHOLDER: the delivery into the host's message base is not written yet; until
// it is, a reply is written to its letter file, logged and the file deleted, but no
// mail reaches the poster.
void MailReplyLetter() {}

}  // namespace ads
