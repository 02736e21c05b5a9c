// The message-base reader: a sound base lists cleanly; each broken invariant is named.
#include "hostbbs/base_check.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <functional>

#include "host_fixture.h"
#include "hostbbs/host_layout.h"
#include "hostbbs/members.h"
#include "platform/bytes.h"

namespace {

// Builds a small message base with known contents, then checks what CheckMessageBase says about it
// whole, damaged and unreadable. The fixture lays the base out through the host's own calls and
// closes it before a test starts. Tests then work on the raw bytes of the header and member files,
// so the offsets they patch depend on the exact order in which the fixture saved its records. The
// last test runs the built reader tool on the same base and looks at its exit status alone.
constexpr size_t kData = hostbbs::kHashTablesPos + hostbbs::kHashTablesBytes;

class BaseCheckTest : public hosttest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    OpenHostWithMailDirectory();
    // A fatal assertion leaves only the function it is in, so a failure inside the helper has to
    // be looked for here before the base is built on top of it.
    if (HasFatalFailure()) return;
    ASSERT_EQ(0, hostbbs::LayOutAreas("data\\", "SUBBOARD.SL2", {{"MAIL", "mail\\"}}));
    ASSERT_EQ(0, hostbbs::LayOutEmptyBase("mail\\", "MAIL"));
    ASSERT_TRUE(hostbbs::OpenSubboardList(1, ""));
    ASSERT_TRUE(hostbbs::OpenBase(
        "MAIL", hostbbs::kBaseHeader | hostbbs::kBaseText | hostbbs::kBaseMember));
    // Three messages in two buckets of each key, two members, counters to match.
    ASSERT_TRUE(hostbbs::LockBase(15, true));
    // Saved in this order, each linked after the one before in the base's order.
    const int32_t numbers[3] = {1, 1025, 2};
    // Header records count from 1, so message i lands in record i + 1: #1 in record 1, #1025 in
    // record 2, #2 in record 3. A message's forward link can be set only once its successor
    // exists, so each pass goes back to record i and fills it in: with i = 1, record 1 gets next
    // number 1025 and next record 2.
    for (int i = 0; i < 3; ++i) {
      std::vector<uint8_t> h(256, 0);
      platform::PutI32(&h[hostbbs::kHdrNumber], numbers[i]);
      platform::PutI32(&h[hostbbs::kHdrId], 5000 + 1024 * i);
      platform::PutPString(&h[hostbbs::kHdrSubject], 41, "Subject " + std::to_string(i));
      if (i > 0) platform::PutI32(&h[hostbbs::kHdrPrevLatest], numbers[i - 1]);
      // The record number is asserted because the damage cases address records by position.
      ASSERT_EQ(i + 1, hostbbs::InsertHeader(h.data(), 0));
      if (i == 0) continue;
      uint8_t prev[256];
      hostbbs::ReadHeaderRecord(prev, i);
      platform::PutI32(prev + hostbbs::kHdrNextSaved, numbers[i]);
      platform::PutI32(prev + hostbbs::kHdrNextSavedRecord, i + 1);
      hostbbs::WriteHeaderRecord(prev, i);
    }
    hostbbs::SetInfoI32(hostbbs::kInfoMessageCount, 3);
    hostbbs::SetInfoI32(hostbbs::kInfoHighestNumber, 1025);
    hostbbs::SetInfoI32(hostbbs::kInfoFirstNumber, 1);
    // Last means last saved, not highest: #2 was saved after #1025 and sits in record 3.
    hostbbs::SetInfoI32(hostbbs::kInfoLastNumber, 2);
    hostbbs::SetInfoI32(hostbbs::kInfoLastHeaderRecord, 3);
    hostbbs::WriteBaseInfo();
    uint8_t m[128];
    // MARY goes in before JOHN, so hers is the first 128-byte member record and his the second,
    // while by name JOHN comes first.
    ASSERT_NE(0, hostbbs::AddMember(hostbbs::UserRecordBytes("MARY").data(), m));
    ASSERT_NE(0, hostbbs::AddMember(hostbbs::UserRecordBytes("JOHN").data(), m));
    hostbbs::UnlockBase();
    hostbbs::CloseBase();
    sound = Bytes("mail/MAIL.HDR");
  }
  // The header file's bytes as the fixture left them, a starting point for a test that damages a
  // copy.
  std::string sound;
};

TEST_F(BaseCheckTest, ASoundBaseIsListedInNumberOrder) {
  hostbbs::BaseCheck c = hostbbs::CheckMessageBase("mail\\", "MAIL");
  EXPECT_EQ("", c.fault);
  std::string all;
  for (const std::string& l : c.listing) all += l + "\n";
  // The space after the number keeps "#1 " from matching inside "#1025 ". Only the last position
  // needs its own check against npos: npos is the largest value, so a missing #1 or #2 fails one
  // of the comparisons below.
  size_t a = all.find("#1 "), b = all.find("#2 "), d = all.find("#1025 ");
  ASSERT_NE(std::string::npos, d);
  EXPECT_LT(a, b);
  EXPECT_LT(b, d);
  EXPECT_LT(all.find("member \"JOHN\""), all.find("member \"MARY\""));
  EXPECT_NE(std::string::npos, all.find("subject \"Subject 2\""));
}

// Each case patches one file's bytes and gives a part of the fault text expected. Header record r
// starts at kData + (r - 1) * 256, so kData + 256 is record 2 (#1025) and kData + 2 * 256 is
// record 3 (#2). The base's counters start at byte 12 of the header file.
TEST_F(BaseCheckTest, EachBrokenInvariantIsNamed) {
  struct Case {
    const char* what;
    const char* file;
    std::function<void(std::string&)> damage;
    const char* fault;
  } cases[] = {
      {"chain loop", "mail/MAIL.HDR", [&](std::string& d) { PutI32At(d, kData + 9, 2); },
       "more than one place"},
      {"chain out of order", "mail/MAIL.HDR",
       [&](std::string& d) {
         // Relinks bucket 1 as record 1, record 2, end. Both messages stay reachable and nothing
         // loops, so the ascending order 1, 1025 is the only thing wrong with the chain.
         PutI32At(d, hostbbs::kHashTablesPos + 4, 1);  // bucket 1 starts at #1, then #1025
         PutI32At(d, kData + 9, 2);
         PutI32At(d, kData + 256 + 9, 0);
       },
       "descending"},
      {"link outside the file", "mail/MAIL.HDR",
       [&](std::string& d) { PutI32At(d, kData + 256 + 13, 99); }, "outside the file"},
      {"header in no chain", "mail/MAIL.HDR",
       [&](std::string& d) { PutI32At(d, hostbbs::kHashTablesPos + 8, 0); },
       "in no chain of key 0"},
      {"key in the wrong bucket", "mail/MAIL.HDR",
       [&](std::string& d) { PutI32At(d, kData + 2 * 256 + 1, 3); }, "belongs elsewhere"},
      {"message count", "mail/MAIL.HDR",
       [&](std::string& d) { PutI32At(d, 12 + hostbbs::kInfoMessageCount, 4); },
       "message count 4 but 3"},
      {"highest number", "mail/MAIL.HDR",
       [&](std::string& d) { PutI32At(d, 12 + hostbbs::kInfoHighestNumber, 7); },
       "highest number 7"},
      {"highest number at its limit", "mail/MAIL.HDR",
       [&](std::string& d) { PutI32At(d, 12 + hostbbs::kInfoHighestNumber, INT32_MAX); },
       "highest number 2147483647 leaves no number"},
      {"message count at its limit", "mail/MAIL.HDR",
       [&](std::string& d) { PutI32At(d, 12 + hostbbs::kInfoMessageCount, INT32_MAX); },
       "message count 2147483647 but 3"},
      {"member tree count at its limit", "mail/MAIL.MBR",
       [&](std::string& d) { PutI32At(d, 20, INT32_MAX); }, "tree count 2147483647 but 2"},
      {"last header record", "mail/MAIL.HDR",
       [&](std::string& d) { PutI32At(d, 12 + hostbbs::kInfoLastHeaderRecord, 1); },
       "last header record 1"},
      {"free chain into a live header", "mail/MAIL.HDR", [&](std::string& d) { PutI32At(d, 8, 2); },
       "not marked free"},
      {"member tree count", "mail/MAIL.MBR", [&](std::string& d) { PutI32At(d, 20, 5); },
       "tree count 5 but 2"},
      {"member out of order", "mail/MAIL.MBR",
       [&](std::string& d) { d[hostbbs::kTreeFileDataOffset + 128 + 18] = 'Z'; }, "out of order"},
      {"short header file", "mail/MAIL.HDR", [&](std::string& d) { d.resize(8); }, "shorter than"},
      // What a save counts on: each found, and named.
      {"first number naming no message", "mail/MAIL.HDR",
       [&](std::string& d) { PutI32At(d, 12 + hostbbs::kInfoFirstNumber, 999999); },
       "first number 999999 names no message"},
      {"highest number below zero", "mail/MAIL.HDR",
       [&](std::string& d) { PutI32At(d, 12 + hostbbs::kInfoHighestNumber, -1); },
       "highest number -1 is negative"},
      {"a loop in the base's order", "mail/MAIL.HDR",
       [&](std::string& d) {
         // #2 was the end of the base's order; pointing it back to record 2 makes the walk 1,
         // 1025, 2, 1025.
         PutI32At(d, kData + 2 * 256 + hostbbs::kHdrNextSaved, 1025);
         PutI32At(d, kData + 2 * 256 + hostbbs::kHdrNextSavedRecord, 2);
       },
       "base order loops at #1025"},
      {"a loop deep in the free chain", "mail/MAIL.HDR",
       [&](std::string& d) { PutI32At(d, kData + 5 * 256 + 2, 5); },
       "free chain loops at record 5"},
      {"a message missing from the base's order", "mail/MAIL.HDR",
       [&](std::string& d) {
         // Links #1 and #2 to each other in both directions, so the order reads cleanly from end
         // to end and #1025 is missed only by comparing it with the messages stored.
         PutI32At(d, kData + hostbbs::kHdrNextSaved, 2);
         PutI32At(d, kData + hostbbs::kHdrNextSavedRecord, 3);
         PutI32At(d, kData + 2 * 256 + hostbbs::kHdrPrevLatest, 1);
       },
       "message #1025 (record 2) is not in the base order"},
      {"a recipient's length byte of 255 in a 25-byte field", "mail/MAIL.HDR",
       [&](std::string& d) { d[kData + hostbbs::kHdrRecipient] = '\xff'; },
       "message #1: recipient length 255 in a field of 25"},
      {"a member's name longer than its field", "mail/MAIL.MBR",
       [&](std::string& d) { d[hostbbs::kTreeFileDataOffset + hostbbs::kMemberName] = 26; },
       "name length 26 in a field of 25"},
      {"a live message missing from its member's chain", "mail/MAIL.HDR",
       [&](std::string& d) {
         // MARY's mail runs from #1 to #1025, leaving out #2, which is to her too.
         for (int r = 1; r <= 3; ++r) {
           // Addresses all three messages to Mary: a length byte of 4, then the letters. The
           // member record says MARY, so the match must not depend on case.
           d[kData + (r - 1) * 256 + hostbbs::kHdrRecipient] = 4;
           d.replace(kData + (r - 1) * 256 + hostbbs::kHdrRecipient + 1, 4, "Mary");
         }
         // The chain of mail is made to agree with itself: #1 points on to #1025, #1025 points
         // back, and the member record below names them as first and last. Only #2, addressed to
         // her but linked nowhere, gives the fault.
         PutI32At(d, kData + hostbbs::kHdrNextToRecipient, 1025);
         PutI32At(d, kData + hostbbs::kHdrNextToRecipientRecord, 2);
         PutI32At(d, kData + 256 + hostbbs::kHdrPrevToRecipient, 1);
         std::string m = Bytes("mail/MAIL.MBR");
         PutI32At(m, hostbbs::kTreeFileDataOffset + hostbbs::kMemberFirstMail, 1);
         PutI32At(m, hostbbs::kTreeFileDataOffset + hostbbs::kMemberLastMail, 1025);
         PutI32At(m, hostbbs::kTreeFileDataOffset + hostbbs::kMemberLastMailRecord, 2);
         // This case changes a second file besides the one named in its row, which is why it
         // writes it here itself.
         dir.Write("mail/MAIL.MBR", m);
       },
       "message #2 to member \"MARY\" is not in the member's chain of mail"},
  };
  // Kept apart from the per-case copy because a case listed under the header file may change the
  // member file too.
  const std::string sound_members = Bytes("mail/MAIL.MBR");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = Bytes(c.file);
    std::string d = before;
    c.damage(d);
    dir.Write(c.file, d);
    hostbbs::BaseCheck check = hostbbs::CheckMessageBase("mail\\", "MAIL");
    EXPECT_NE(std::string::npos, check.fault.find(c.fault)) << check.fault;
    EXPECT_EQ(d, Bytes(c.file));  // the reader writes nothing
    // Both files go back before the next case, so damage does not add up and each fault comes from
    // its own row.
    dir.Write(c.file, before);
    dir.Write("mail/MAIL.MBR", sound_members);
  }
  // A clean result at the end shows that the restoring worked and that no case left damage behind.
  EXPECT_EQ("", hostbbs::CheckMessageBase("mail\\", "MAIL").fault);
}

TEST_F(BaseCheckTest, AFileThatCannotBeReadIsNamedWithItsError) {
  // Asking for the size and reading the contents can fail separately; both must give the same
  // message, with the file's name and the DOS error number.
  for (platform::FileOp op : {platform::FileOp::kSize, platform::FileOp::kRead}) {
    SCOPED_TRACE(op == platform::FileOp::kSize ? "size" : "read");
    // The hook returns a DOS error for the chosen operation on the header file and 0, no error,
    // for everything else. It holds its own copy of op, and the second pass replaces the first
    // hook.
    platform::FileHooksForTest().fail = [op](platform::FileOp o, const std::string& p) {
      return o == op && p.find("MAIL.HDR") != std::string::npos ? platform::kDosDiskReadError : 0;
    };
    EXPECT_EQ("mail\\MAIL.HDR: cannot read (DOS error 154)",
              hostbbs::CheckMessageBase("mail\\", "MAIL").fault);
  }
}

TEST_F(BaseCheckTest, TheReaderToolExitsByTheCheck) {
  const std::string tool = std::string(ZORVIK_TOOLS_DIR) + "/msgbase_reader";
  if (!platform::FileExistsAnyAttr(tool)) GTEST_SKIP() << "msgbase_reader not built";
  std::string cmd = "'" + tool + "' mail MAIL > /dev/null";
  // system() returns a wait status, so the tool's exit code has to be taken out with WEXITSTATUS.
  int status = std::system(cmd.c_str());
  EXPECT_EQ(0, WEXITSTATUS(status));
  std::string d = sound;
  // Changing one byte of the stored count is enough to make it disagree with the three messages
  // present, and the tool must then exit with 1.
  d[12 + hostbbs::kInfoMessageCount] = 9;
  dir.Write("mail/MAIL.HDR", d);
  status = std::system(cmd.c_str());
  EXPECT_EQ(1, WEXITSTATUS(status));
}

}  // namespace
