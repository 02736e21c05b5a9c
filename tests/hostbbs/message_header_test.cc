/*
 * Runs ComposeMessageHeader on a table of texts and checks the record twice: through the three
 * reader functions, and byte for byte against a record built by hand, so a stray byte anywhere
 * fails the case. The platform clock is faked around the whole loop because the record carries the
 * time of writing.
 */
#include "hostbbs/message_header.h"

#include <gtest/gtest.h>

#include "hostbbs/message_base.h"
#include "platform/clock.h"

namespace {

TEST(MessageHeader, ComposedFieldsReadBackAndNothingElseIsSet) {
  const std::string long_name(30, 'N'), long_subject(50, 'S');
  struct Case {
    const char* name;
    std::string sender, recipient, subject;
    std::string sender_back, recipient_back, subject_back;
  } cases[] = {
      {"a reply", "SYSOP", "JANE ROE", "A Reply To Your Ad", "SYSOP", "JANE ROE",
       "A Reply To Your Ad"},
      {"empty texts", "", "", "", "", "", ""},
      {"cut to the fields", long_name, long_name, long_subject, std::string(25, 'N'),
       std::string(25, 'N'), std::string(40, 'S')},
      {"bytes of all kinds", "\x81\xe1 \xff", "a\tb", std::string("\0x", 2), "\x81\xe1 \xff",
       "a\tb", std::string("\0x", 2)},
  };
  platform::FakeClockStart({1994, 3, 7, 1, 23, 59, 58, 99});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> h = hostbbs::ComposeMessageHeader(c.sender, c.recipient, c.subject);
    ASSERT_EQ(h.size(), hostbbs::kHeaderRecordSize);
    EXPECT_EQ(hostbbs::HeaderSender(h.data()), c.sender_back);
    EXPECT_EQ(hostbbs::HeaderRecipient(h.data()), c.recipient_back);
    EXPECT_EQ(hostbbs::HeaderSubject(h.data()), c.subject_back);
    // The time and date of writing, and zeros everywhere else.
    std::vector<uint8_t> want(hostbbs::kHeaderRecordSize, 0);
    // Writes the length byte and then the characters; what follows in the field keeps the zeros of
    // want, so 30 letters cut to 25 must leave nothing beyond the cut.
    auto put = [&](int at, const std::string& s) {
      want[at] = static_cast<uint8_t>(s.size());
      std::copy(s.begin(), s.end(), want.begin() + at + 1);
    };
    put(hostbbs::kHdrSender, c.sender_back);
    put(hostbbs::kHdrRecipient, c.recipient_back);
    put(hostbbs::kHdrSubject, c.subject_back);
    want[hostbbs::kHdrTime] = 23;
    want[hostbbs::kHdrTime + 1] = 59;
    // The year is stored without its century, 1994 as 94, and the clock's 58 seconds must not
    // appear in the record.
    want[hostbbs::kHdrDate] = 94;
    want[hostbbs::kHdrDate + 1] = 3;
    want[hostbbs::kHdrDate + 2] = 7;
    EXPECT_EQ(h, want);
  }
  platform::FakeClockStop();
}

}  // namespace
