/*
 * Lays out a new message header in memory and reads its text fields back with the same widths.
 */
#include "hostbbs/message_header.h"

#include "hostbbs/dates_and_names.h"
#include "hostbbs/message_base.h"
#include "platform/bytes.h"

namespace hostbbs {

std::vector<uint8_t> ComposeMessageHeader(std::string_view sender, std::string_view recipient,
                                          std::string_view subject) {
  // The zeros also count as values: status 0 marks a live header and link 0 ends a chain.
  std::vector<uint8_t> h(kHeaderRecordSize, 0);
  platform::PutPString(&h[kHdrSender], kHdrNameWidth, sender);
  platform::PutPString(&h[kHdrRecipient], kHdrNameWidth, recipient);
  platform::PutPString(&h[kHdrSubject], kHdrSubjectWidth, subject);
  // MakeMessageId reads this time and date; within one minute only its random part, 0 to 127,
  // varies.
  NowHostTime(&h[kHdrTime]);
  TodayHostDate(&h[kHdrDate]);
  return h;
}

std::string HeaderSender(const uint8_t* header) {
  return platform::GetPString(header + kHdrSender, kHdrNameWidth);
}
std::string HeaderRecipient(const uint8_t* header) {
  return platform::GetPString(header + kHdrRecipient, kHdrNameWidth);
}
std::string HeaderSubject(const uint8_t* header) {
  return platform::GetPString(header + kHdrSubject, kHdrSubjectWidth);
}

}  // namespace hostbbs
