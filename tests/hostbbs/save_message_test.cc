// Saving a private message: the header, its chains and links, the member's mail and
// the counters, byte by byte on a base laid out by the builder; two nodes saving at
// once; a write that fails part-way.
#include "hostbbs/save_message.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <random>
#include <set>
#include <span>

#include "host_fixture.h"
#include "hostbbs/base_check.h"
#include "hostbbs/host_layout.h"
#include "hostbbs/members.h"
#include "hostbbs/message_header.h"
#include "hostbbs/message_text.h"
#include "platform/bytes.h"

namespace {

using hosttest::I32At;

constexpr size_t kData = hostbbs::kHashTablesPos + hostbbs::kHashTablesBytes;
constexpr uint8_t kAllFiles = hostbbs::kBaseHeader | hostbbs::kBaseText | hostbbs::kBaseMember;

// A header field of a message record, and the value it must hold.
struct HdrRow {
  int32_t record, offset, value;
};

class SaveMessageTest : public hosttest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    LayOut(1);
  }
  void TearDown() override {
    hostbbs::CloseBase();
    HostTest::TearDown();
  }

  void LayOut(int16_t nodes) {
    LayOutHostConfig(nodes, true);
    if (HasFatalFailure()) return;
    ASSERT_EQ(0, hostbbs::LayOutAreas("data\\", "SUBBOARD.SL2", {{"MAIL", "mail\\"}}));
    ASSERT_EQ(0, hostbbs::LayOutUsers("data\\", {"JANE ROE", "JOHN DOE", "MARY MOE"}));
    ASSERT_EQ(0, hostbbs::LayOutAliases("data\\", {{"MARY MOE", "BIKER"}}));
    ASSERT_EQ(0, hostbbs::LayOutEmptyBase("mail\\", "MAIL"));
  }
  void Open() {
    ASSERT_TRUE(hostbbs::HostConfigOpen(hostbbs::kHostConfig));
    ASSERT_TRUE(hostbbs::UsersOpen());
    ASSERT_TRUE(hostbbs::OpenSubboardList(1, ""));
    ASSERT_TRUE(hostbbs::OpenBase("MAIL", kAllFiles));
  }
  // Closes everything, lays the host out anew for `nodes` and opens it again.
  void StartAfresh(int16_t nodes) {
    hostbbs::CloseBase();
    hostbbs::UsersClose();
    hostbbs::HostConfigClose();
    FreshState();
    LayOut(nodes);
    if (HasFatalFailure()) return;
    Open();
  }
  // A header as the reply path fills it.
  static std::vector<uint8_t> Header(const std::string& from, const std::string& to) {
    return hostbbs::ComposeMessageHeader(from, to, "A Reply To Your Ad");
  }
  // Saves under an outer lock as the reply path does; the header as saved in `out`.
  int32_t Save(const std::string& to, const std::vector<std::string>& lines, int32_t target = 0,
               int32_t id = 0, std::vector<uint8_t>* out = nullptr) {
    hostbbs::MessageText text;
    hostbbs::NewMessageText(text);
    for (const std::string& l : lines) hostbbs::AddTextLine(text, l);
    std::vector<uint8_t> h = Header("JOHN DOE", to);
    platform::PutI32(&h[hostbbs::kHdrId], id);
    if (!hostbbs::LockBase(15, true)) return -1;
    hostbbs::ResolveRecipient(to);
    int32_t r = hostbbs::SaveMessage(text, h.data(), target, true, id == 0, true);
    hostbbs::CommitSave();
    hostbbs::UnlockBase();
    if (out) *out = h;
    return r;
  }
  std::string Hdr(int32_t r) { return Bytes("mail/MAIL.HDR").substr(kData + (r - 1) * 256, 256); }
  int32_t HdrField(int32_t r, int offset) { return I32At(Hdr(r), offset); }
  // The base opened, and messages 1 to 3 saved in it: to JANE ROE, JOHN DOE, JANE ROE.
  void SaveThreeMessages() {
    Open();
    ASSERT_EQ(1, Save("JANE ROE", {"one"}, 0, 100));
    ASSERT_EQ(2, Save("JOHN DOE", {"two"}, 0, 200));
    ASSERT_EQ(3, Save("JANE ROE", {"three"}, 0, 300));
  }
  // Each header field holds its value.
  void ExpectHdrFields(std::span<const HdrRow> rows) {
    for (const HdrRow& row : rows) {
      SCOPED_TRACE("record " + std::to_string(row.record) + " offset " +
                   std::to_string(row.offset));
      EXPECT_EQ(row.value, HdrField(row.record, row.offset));
    }
  }
  int32_t Info(int offset) { return I32At(Bytes("mail/MAIL.HDR"), 12 + offset); }
  int32_t ChainHead(int k, int32_t key) {
    return I32At(Bytes("mail/MAIL.HDR"), hostbbs::kHashTablesPos + k * 4096 + 4 * (key % 1024));
  }
  // Member record of `name` as on disk.
  std::string Member(const std::string& name) {
    const std::string d = Bytes("mail/MAIL.MBR");
    for (size_t at = hostbbs::kTreeFileDataOffset; at + 128 <= d.size(); at += 128) {
      if (d[at] == 0 && d.substr(at + 18, static_cast<uint8_t>(d[at + 17])) == name)
        return d.substr(at, 128);
    }
    return "";
  }
  void ExpectSound() {
    hostbbs::BaseCheck c = hostbbs::CheckMessageBase("mail\\", "MAIL");
    EXPECT_EQ("", c.fault);
  }
};

TEST_F(SaveMessageTest, TheFirstMessageOfAnEmptyBaseByteByByte) {
  Open();
  std::vector<uint8_t> saved;
  ASSERT_EQ(1, Save("JANE ROE", {"Hi JANE ROE,", "", "two lines"}, 0, 777, &saved));

  std::vector<uint8_t> want = Header("JOHN DOE", "JANE ROE");
  platform::PutI32(&want[hostbbs::kHdrNumber], 1);
  platform::PutI32(&want[hostbbs::kHdrId], 777);
  platform::PutI32(&want[hostbbs::kHdrFirstTextBlock], 1);
  platform::PutI32(&want[hostbbs::kHdrThreadFirst], 777);
  platform::PutI32(&want[hostbbs::kHdrLatestReply], 777);
  EXPECT_EQ(std::string(want.begin(), want.end()), Hdr(1));
  EXPECT_EQ(want, saved);

  EXPECT_EQ(1, Info(hostbbs::kInfoMessageCount));
  EXPECT_EQ(1, Info(hostbbs::kInfoHighestNumber));
  EXPECT_EQ(1, Info(hostbbs::kInfoFirstNumber));
  EXPECT_EQ(1, Info(hostbbs::kInfoLastNumber));
  EXPECT_EQ(1, Info(hostbbs::kInfoLastHeaderRecord));
  EXPECT_EQ(1, ChainHead(0, 1));
  EXPECT_EQ(1, ChainHead(1, 777));

  std::string text = Bytes("mail/MAIL.MSG").substr(12, 256);
  std::string stream = "Hi JANE ROE,\r\rtwo lines\r";
  EXPECT_EQ(std::string("\x01") + static_cast<char>(stream.size()) + stream,
            text.substr(0, 2 + stream.size()));
  EXPECT_EQ(0, I32At(text, 252));

  // The recipient was made a member on the way, dated today, and holds the mail.
  std::string m = Member("JANE ROE");
  ASSERT_EQ(128u, m.size());
  EXPECT_EQ(std::string("\x5e\x03\x07", 3), m.substr(hostbbs::kMemberDate1, 3));
  EXPECT_EQ(std::string("\x5e\x03\x07", 3), m.substr(hostbbs::kMemberDate2, 3));
  EXPECT_EQ(1, I32At(m, hostbbs::kMemberFirstMail));
  EXPECT_EQ(1, I32At(m, hostbbs::kMemberLastMail));
  EXPECT_EQ(1, I32At(m, hostbbs::kMemberLastMailRecord));
  EXPECT_NE(std::string::npos, Bytes("mail/MAIL.MBR").find("JANE ROE"));
  EXPECT_TRUE(hosttest::HostTest::lines.empty());
  ExpectSound();
}

TEST_F(SaveMessageTest, MadeIdentifiersCarryTheDateAndTime) {
  Open();
  ASSERT_EQ(1, Save("JANE ROE", {"x"}));
  // 1994-03-07 10:00 on the test clock; the low seven bits are random.
  const int32_t high = (7 << 27) + (3 << 23) + (7 << 18) + (10 << 13);
  EXPECT_EQ(high, HdrField(1, hostbbs::kHdrId) & ~0x7F);
}

TEST_F(SaveMessageTest, SavesBunchedInOneMinuteGetDistinctIdentifiersCloseBelowIt) {
  Open();
  // The test clock stands still: 300 saves in the minute of 10:00, more than its 128
  // identifiers.
  std::set<int32_t> ids;
  for (int32_t n = 1; n <= 300; ++n) {
    ASSERT_EQ(n, Save("JANE ROE", {"x"}));
    ids.insert(HdrField(n, hostbbs::kHdrId));
  }
  EXPECT_EQ(300u, ids.size());
  const int32_t minute = (7 << 27) + (3 << 23) + (7 << 18) + (10 << 13);
  EXPECT_LT(*ids.rbegin(), minute + 128);
  // None is thrown away: the run below the minute is no longer than the saves.
  EXPECT_GE(*ids.begin(), minute - 300);
  ExpectSound();
}

TEST_F(SaveMessageTest, LaterMessagesLinkIntoTheBaseOrderAndTheMembersMail) {
  ASSERT_NO_FATAL_FAILURE(SaveThreeMessages());

  const HdrRow rows[] = {
      {1, hostbbs::kHdrPrevLatest, 0},
      {1, hostbbs::kHdrNextSaved, 2},
      {1, hostbbs::kHdrNextSavedRecord, 2},
      {2, hostbbs::kHdrPrevLatest, 1},
      {2, hostbbs::kHdrNextSaved, 3},
      {3, hostbbs::kHdrPrevLatest, 2},
      {3, hostbbs::kHdrNextSaved, 0},
      {1, hostbbs::kHdrNextToRecipient, 3},
      {1, hostbbs::kHdrNextToRecipientRecord, 3},
      {3, hostbbs::kHdrPrevToRecipient, 1},
      {3, hostbbs::kHdrNextToRecipient, 0},
      {2, hostbbs::kHdrPrevToRecipient, 0},
      {2, hostbbs::kHdrNextToRecipient, 0},
  };
  ExpectHdrFields(rows);
  std::string jane = Member("JANE ROE");
  EXPECT_EQ(1, I32At(jane, hostbbs::kMemberFirstMail));
  EXPECT_EQ(3, I32At(jane, hostbbs::kMemberLastMail));
  EXPECT_EQ(3, I32At(jane, hostbbs::kMemberLastMailRecord));
  EXPECT_EQ(2, I32At(Member("JOHN DOE"), hostbbs::kMemberFirstMail));
  EXPECT_EQ(3, Info(hostbbs::kInfoMessageCount));
  EXPECT_EQ(3, Info(hostbbs::kInfoLastHeaderRecord));
  hostbbs::BaseCheck c = hostbbs::CheckMessageBase("mail\\", "MAIL");
  EXPECT_EQ("", c.fault);
  std::string all;
  for (const std::string& l : c.listing) all += l + "\n";
  EXPECT_NE(std::string::npos, all.find("    mail: #1 #3\n"));
  EXPECT_NE(std::string::npos, all.find("    | three\n"));
}

TEST_F(SaveMessageTest, RecipientsByAliasUserOrNeither) {
  Open();
  // An alias: the member is the user behind it, the message keeps the name it was sent to.
  ASSERT_EQ(1, Save("BIKER", {"to the alias"}));
  EXPECT_EQ("", Member("BIKER"));
  EXPECT_EQ(1, I32At(Member("MARY MOE"), hostbbs::kMemberLastMail));
  EXPECT_EQ(
      "\x05"
      "BIKER",
      Hdr(1).substr(hostbbs::kHdrRecipient, 6));
  // The alias is followed in the mail chain too, for the second mail.
  ASSERT_EQ(2, Save("BIKER", {"again"}));
  EXPECT_EQ(2, I32At(Member("MARY MOE"), hostbbs::kMemberLastMail));
  EXPECT_EQ(2, HdrField(1, hostbbs::kHdrNextToRecipient));
  // Nobody of that name: saved, in no member's chain, and no member record made.
  const size_t members = Bytes("mail/MAIL.MBR").size();
  ASSERT_EQ(3, Save("NO SUCH PERSON", {"lost letter"}));
  EXPECT_EQ(members, Bytes("mail/MAIL.MBR").size());
  EXPECT_EQ("", Member("NO SUCH PERSON"));
  EXPECT_EQ(0, HdrField(3, hostbbs::kHdrPrevToRecipient));
  EXPECT_EQ(3, Info(hostbbs::kInfoMessageCount));
  ExpectSound();
}

TEST_F(SaveMessageTest, RepliesJoinTheirThreadInOrder) {
  Open();
  ASSERT_EQ(1, Save("JANE ROE", {"parent"}, 0, 1000));
  ASSERT_EQ(2, Save("JANE ROE", {"first reply"}, 1000, 2000));  // by identifier
  ASSERT_EQ(3, Save("JANE ROE", {"second reply"}, -1, 3000));   // by number
  ASSERT_EQ(4, Save("JANE ROE", {"reply to the reply"}, 2000, 4000));
  const HdrRow rows[] = {
      {1, hostbbs::kHdrReplies, 2},
      {1, hostbbs::kHdrLatestReply, 3000},
      {1, hostbbs::kHdrThreadNext, 2000},
      {1, hostbbs::kHdrThreadFirst, 1000},
      {2, hostbbs::kHdrThreadFirst, 1000},
      {2, hostbbs::kHdrAnswers, 1000},
      {2, hostbbs::kHdrThreadPrev, 1000},
      {2, hostbbs::kHdrThreadNext, 4000},
      {2, hostbbs::kHdrReplies, 1},
      {2, hostbbs::kHdrLatestReply, 4000},
      {3, hostbbs::kHdrThreadPrev, 4000},
      {3, hostbbs::kHdrThreadNext, 0},
      {3, hostbbs::kHdrAnswers, 1000},
      {3, hostbbs::kHdrLatestReply, 3000},
      // The reply to message 2 follows it directly, before message 3, which links back to it.
      {4, hostbbs::kHdrThreadPrev, 2000},
      {4, hostbbs::kHdrThreadNext, 3000},
      {4, hostbbs::kHdrThreadFirst, 1000},
      {4, hostbbs::kHdrAnswers, 2000},
  };
  ExpectHdrFields(rows);
  ASSERT_EQ(5, Save("JANE ROE", {"unknown parent"}, 99999, 5000));
  EXPECT_EQ(5000, HdrField(5, hostbbs::kHdrThreadFirst));
  EXPECT_EQ(0, HdrField(5, hostbbs::kHdrAnswers));
  ExpectSound();
}

TEST_F(SaveMessageTest, AnEmptyTextSavesNothing) {
  Open();
  ASSERT_EQ(1, Save("JANE ROE", {"one"}));
  const std::string hdr = Bytes("mail/MAIL.HDR"), msg = Bytes("mail/MAIL.MSG"),
                    mbr = Bytes("mail/MAIL.MBR");
  EXPECT_EQ(0, Save("JANE ROE", {}));
  EXPECT_EQ(hdr, Bytes("mail/MAIL.HDR"));
  EXPECT_EQ(msg, Bytes("mail/MAIL.MSG"));
  EXPECT_EQ(mbr, Bytes("mail/MAIL.MBR"));
}

TEST_F(SaveMessageTest, ADamagedChainIsFoundBeforeTheTextIsStored) {
  Open();
  ASSERT_EQ(1, Save("JANE ROE", {"one"}));
  hostbbs::CloseBase();
  std::string hdr = Bytes("mail/MAIL.HDR");
  for (int i = 0; i < 4; ++i) hdr[hostbbs::kHashTablesPos + 4 * 2 + i] = i == 0 ? 99 : 0;
  dir.Write("mail/MAIL.HDR", hdr);
  const std::string msg = Bytes("mail/MAIL.MSG");
  ASSERT_TRUE(hostbbs::OpenBase("MAIL", kAllFiles));
  lines.clear();
  EXPECT_EQ(0, Save("JANE ROE", {"two"}));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(
      "Damaged message base on file mail\\MAIL.HDR: chain 0 bucket 2: link to record 99 outside "
      "the file",
      lines.back());
  EXPECT_EQ(hdr, Bytes("mail/MAIL.HDR"));
  EXPECT_EQ(msg, Bytes("mail/MAIL.MSG"));
  EXPECT_EQ(1, I32At(Member("JANE ROE"), hostbbs::kMemberLastMail));
}

TEST_F(SaveMessageTest, ABaseThatAsksForItGetsCodedText) {
  std::string hdr = Bytes("mail/MAIL.HDR");
  hdr[12 + hostbbs::kInfoCompressText] = 1;
  dir.Write("mail/MAIL.HDR", hdr);
  Open();
  ASSERT_EQ(1, Save("JANE ROE", {"the thing"}));
  EXPECT_EQ(std::string("\x01\x05\x06\x1c\x83\x1f\r", 7), Bytes("mail/MAIL.MSG").substr(12, 7));
  hostbbs::BaseCheck c = hostbbs::CheckMessageBase("mail\\", "MAIL");
  EXPECT_EQ("", c.fault);
  bool decoded = false;
  for (const std::string& l : c.listing) decoded = decoded || l == "    | the thing";
  EXPECT_TRUE(decoded);
}

TEST_F(SaveMessageTest, ABaseThatCannotBeLockedSavesNothing) {
  LayOut(2);  // several nodes: the region locks are used
  Open();
  const std::string hdr = Bytes("mail/MAIL.HDR");
  platform::FileHooksForTest().fail = [](platform::FileOp op, const std::string&) {
    return op == platform::FileOp::kLock ? 33 : 0;
  };
  hostbbs::MessageText text;
  hostbbs::NewMessageText(text);
  hostbbs::AddTextLine(text, "x");
  std::vector<uint8_t> h = Header("JOHN DOE", "JANE ROE");
  EXPECT_EQ(0, hostbbs::SaveMessage(text, h.data(), 0, false, true, true));
  platform::FileHooksForTest().fail = nullptr;
  EXPECT_EQ(std::vector<std::string>{"LOCK Error 33 on file mail\\MAIL.HDR"}, lines);
  EXPECT_EQ(0, hostbbs::LockDepth(hostbbs::Base().header_file));
  EXPECT_EQ(hdr, Bytes("mail/MAIL.HDR"));
  // Saving on its own (no outer lock) works once the lock can be had.
  EXPECT_EQ(1, hostbbs::SaveMessage(text, h.data(), 0, false, true, true));
  ExpectSound();
}

// A save checks what it relies on: damage there is refused with the checker's words
// and the base left as it was; damage elsewhere is left to the checker, and the save
// goes ahead without making it worse.
TEST_F(SaveMessageTest, ASaveRefusesDamageItReliesOnAndLeavesTheRestToTheChecker) {
  ASSERT_NO_FATAL_FAILURE(SaveThreeMessages());
  hostbbs::CloseBase();
  const size_t hdr = kData;
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;  // of MAIL.HDR
    bool saved;
    const char* fault;
  } cases[] = {
      {"a loop deep in the free chain", [&](std::string& d) { PutI32At(d, hdr + 5 * 256 + 2, 5); },
       true, "free chain loops at record 5"},
      {"a back link in the middle of the base order",
       [&](std::string& d) { PutI32At(d, hdr + 2 * 256 + hostbbs::kHdrPrevLatest, 1); }, true,
       "base order: #3 links back to #1, not #2"},
      {"the free header the save would take is live", [&](std::string& d) { PutI32At(d, 8, 2); },
       false, "which is not marked free"},
      {"the last message names a next one",
       [&](std::string& d) { PutI32At(d, hdr + 2 * 256 + hostbbs::kHdrNextSaved, 1); }, false,
       "base order loops at #1"},
      {"the head of the chain the new number joins is above it",
       [&](std::string& d) {
         PutI32At(d, hostbbs::kHashTablesPos + 4 * 4, 1);
         PutI32At(d, hdr + hostbbs::kHdrNumber, 1028);
         PutI32At(d, hdr + hostbbs::kHdrNextByNumber, 0);
       },
       false, "belongs elsewhere"},
      {"the chains the new identifier is looked for in",
       [&](std::string& d) {
         // Every chain by identifier but those of messages 1 to 3 leads out of the file.
         for (int b = 0; b < hostbbs::kHashBuckets; ++b) {
           if (b != 100 && b != 200 && b != 300)
             PutI32At(d, hostbbs::kHashTablesPos + 4096 + 4 * b, 99);
         }
       },
       false, "link to record 99 outside the file"},
  };
  const std::string sound = Bytes("mail/MAIL.HDR");
  const std::string msg = Bytes("mail/MAIL.MSG"), mbr = Bytes("mail/MAIL.MBR");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string d = sound;
    c.damage(d);
    dir.Write("mail/MAIL.HDR", d);
    dir.Write("mail/MAIL.MSG", msg);
    dir.Write("mail/MAIL.MBR", mbr);
    ASSERT_NE(std::string::npos, hostbbs::CheckMessageBase("mail\\", "MAIL").fault.find(c.fault));
    ASSERT_TRUE(hostbbs::OpenBase("MAIL", kAllFiles));
    lines.clear();
    const int32_t r = Save("JANE ROE", {"four"});
    hostbbs::CloseBase();
    const std::string after = hostbbs::CheckMessageBase("mail\\", "MAIL").fault;
    EXPECT_NE(std::string::npos, after.find(c.fault)) << after;
    if (c.saved) {
      EXPECT_EQ(4, r);
      EXPECT_TRUE(lines.empty());
      EXPECT_EQ(4, Info(hostbbs::kInfoLastNumber));
      EXPECT_EQ(4, I32At(Member("JANE ROE"), hostbbs::kMemberLastMail));
    } else {
      EXPECT_EQ(0, r);
      ASSERT_EQ(1u, lines.size());
      EXPECT_NE(std::string::npos, lines[0].find(c.fault)) << lines[0];
      EXPECT_EQ(d, Bytes("mail/MAIL.HDR"));
      EXPECT_EQ(msg, Bytes("mail/MAIL.MSG"));
      EXPECT_EQ(mbr, Bytes("mail/MAIL.MBR"));
    }
  }
}

// The reader follows what a save links: text chains and members' mail. Each break of
// them is named.
TEST_F(SaveMessageTest, TheReaderNamesBrokenTextAndMailChains) {
  ASSERT_NO_FATAL_FAILURE(SaveThreeMessages());
  hostbbs::CloseBase();
  ExpectSound();
  const size_t block1 = 12, hdr = kData;
  const size_t jane = hostbbs::kTreeFileDataOffset;  // the first member made
  struct Case {
    const char* what;
    const char* file;
    std::function<void(std::string&)> damage;
    const char* fault;
  } cases[] = {
      {"text loop", "mail/MAIL.MSG", [&](std::string& d) { PutI32At(d, block1 + 252, 1); },
       "reached twice (loop)"},
      {"text shared", "mail/MAIL.HDR",
       [&](std::string& d) { PutI32At(d, hdr + 256 + hostbbs::kHdrFirstTextBlock, 1); },
       "also belongs to message record"},
      {"free block in a text", "mail/MAIL.MSG", [&](std::string& d) { d[block1] = '\xff'; },
       "is not a text block"},
      {"text leads outside", "mail/MAIL.MSG",
       [&](std::string& d) { PutI32At(d, block1 + 252, 999); }, "outside the file"},
      {"text without its last CR", "mail/MAIL.MSG", [&](std::string& d) { d[block1 + 1] = 3; },
       "does not end its last line"},
      {"mail back link", "mail/MAIL.HDR",
       [&](std::string& d) { PutI32At(d, hdr + 512 + hostbbs::kHdrPrevToRecipient, 2); },
       "#3 links back to #2, not #1"},
      {"mail next record", "mail/MAIL.HDR",
       [&](std::string& d) { PutI32At(d, hdr + hostbbs::kHdrNextToRecipientRecord, 2); },
       "next message to the recipient #3 at record 2 is not that message"},
      {"next saved record", "mail/MAIL.HDR",
       [&](std::string& d) { PutI32At(d, hdr + hostbbs::kHdrNextSavedRecord, 3); },
       "next message saved #2 at record 3 is not that message"},
      {"member's last mail", "mail/MAIL.MBR",
       [&](std::string& d) { PutI32At(d, jane + hostbbs::kMemberLastMailRecord, 1); },
       "ends at #3 (record 3), not at last mail #3 (record 1)"},
      {"member's first mail", "mail/MAIL.MBR",
       [&](std::string& d) { PutI32At(d, jane + hostbbs::kMemberFirstMail, 99); },
       "first mail #99 is no message"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = Bytes(c.file);
    std::string d = before;
    c.damage(d);
    dir.Write(c.file, d);
    hostbbs::BaseCheck check = hostbbs::CheckMessageBase("mail\\", "MAIL");
    EXPECT_NE(std::string::npos, check.fault.find(c.fault)) << check.fault;
    dir.Write(c.file, before);
  }
  ExpectSound();
}

// Bytes damaged at random in any of the three files: the reader still answers, within
// the files, and writes nothing.
TEST_F(SaveMessageTest, TheReaderSurvivesRandomDamage) {
  std::string hdr = Bytes("mail/MAIL.HDR");
  hdr[12 + hostbbs::kInfoCompressText] = 1;
  dir.Write("mail/MAIL.HDR", hdr);
  Open();
  for (int i = 0; i < 6; ++i) {
    ASSERT_NE(0, Save(i % 2 ? "JANE ROE" : "BIKER",
                      {"the thing " + std::to_string(i), std::string(300, 'a'), "  and you  "}));
  }
  hostbbs::CloseBase();
  std::mt19937 gen(11);
  struct Target {
    const char* file;
    size_t data, size;
    std::vector<int> offsets;  // the links and the bytes that say what a record is
  } targets[] = {
      {"mail/MAIL.HDR", kData, 256, {0, 1, 5, 9, 13, 17, 202, 226, 230, 236, 240}},
      {"mail/MAIL.MSG", 12, 256, {0, 1, 252}},
      {"mail/MAIL.MBR", hostbbs::kTreeFileDataOffset, 128, {0, 1, 5, 17, 53, 57, 61}},
  };
  for (int round = 0; round < 600; ++round) {
    const Target& t = targets[round % 3];
    const std::string before = Bytes(t.file);
    std::string d = before;
    const int32_t count = static_cast<int32_t>((d.size() - t.data) / t.size);
    for (int k = 0; k < 2; ++k) {
      const size_t at = t.data + (gen() % count) * t.size + t.offsets[gen() % t.offsets.size()];
      const int32_t v = static_cast<int32_t>(gen() % (count + 3)) - 1;
      for (int i = 0; i < 4 && at + i < d.size(); ++i) d[at + i] = static_cast<char>(v >> (8 * i));
    }
    if (gen() % 4 == 0) d[gen() % 12] = static_cast<char>(gen());  // the record-file header
    dir.Write(t.file, d);
    hostbbs::CheckMessageBase("mail\\", "MAIL");
    EXPECT_EQ(d, Bytes(t.file));
    dir.Write(t.file, before);
  }
  ExpectSound();
}

// Every write of a save may be the one that fails: the program ends with code 2 after
// the WRITE line, nothing more is written when the base is closed, and the base on
// disk has no link to anything that was not written. Depending on where it stopped, a
// new message may be missing from its chains or not yet counted; nothing worse.
TEST_F(SaveMessageTest, AWriteFailingPartWayLeavesNoDanglingLink) {
  auto fresh = [&] {
    StartAfresh(1);
    ASSERT_EQ(1, Save("JANE ROE", {"the earlier mail"}));
  };
  fresh();
  long* writes = CountOps(platform::FileOp::kWrite);
  ASSERT_EQ(2, Save("JANE ROE", {std::string(240, 'x'), "second block"}));
  const long total = *writes;
  ASSERT_GT(total, 8);
  for (long fail_at = 1; fail_at <= total; ++fail_at) {
    SCOPED_TRACE("write " + std::to_string(fail_at) + " of " + std::to_string(total));
    fresh();
    lines.clear();
    long seen = 0;
    platform::FileHooksForTest().fail = [&](platform::FileOp op, const std::string&) {
      return op == platform::FileOp::kWrite && ++seen >= fail_at ? 29 : 0;
    };
    EXPECT_EQ(2, EndCode([&] { Save("JANE ROE", {std::string(240, 'x'), "second block"}); }));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(0u, lines.back().find("WRITE Error 29 on file mail\\MAIL."));
    // The exit steps close the base: with the disk still failing, nothing is written.
    EXPECT_EQ(-1, EndCode([] { hostbbs::CloseBase(); }));
    platform::FileHooksForTest().fail = nullptr;
    const std::string fault = hostbbs::CheckMessageBase("mail\\", "MAIL").fault;
    const bool tolerable = fault.empty() || fault.find("in no chain") != std::string::npos ||
                           fault.find("message count 1 but 2") != std::string::npos ||
                           fault.find("not at last mail #1 (record 1)") != std::string::npos;
    EXPECT_TRUE(tolerable) << fault;
  }
}

// The listed headers that name a text block but show no line of text.
std::vector<std::string> HeadersWithoutText(const std::vector<std::string>& listing) {
  std::vector<std::string> out;
  std::string open;  // a header with text whose lines have not been seen yet
  for (const std::string& l : listing) {
    if (l.rfind("    | ", 0) == 0) {
      open.clear();
      continue;
    }
    if (!open.empty()) out.push_back(open);
    open.clear();
    const bool header = l.rfind("  #", 0) == 0;
    if (header && l.size() >= 7 && l.compare(l.size() - 7, 7, " text 0") != 0) open = l;
  }
  if (!open.empty()) out.push_back(open);
  return out;
}

// The disk as each write of a save finds it, which is what a crash just before that
// write would leave: nothing on it links to a record not yet written (a new message
// may be missing from a chain or from the counters, a new member counted before it is
// in the tree, nothing worse). The cases put
// links on the disk before the commit: an earlier header of the new identifier's
// chain, a thread, a new member.
TEST_F(SaveMessageTest, EveryWriteOfASaveFindsNoLinkToAnUnwrittenRecord) {
  struct Case {
    const char* what;
    int32_t earlier_id;  // of the message saved before, to JANE ROE
    const char* to;
    int32_t id;      // of the new message
    int32_t target;  // what it answers
    bool own_lock;   // saved on its own: the base locked without the table copy
  } cases[] = {
      {"linked after an earlier header of its chain", 5000, "JANE ROE", 5000 - 1024, 0, false},
      {"a reply into a thread", 5000, "JANE ROE", 7000, 5000, false},
      {"to a recipient made a member by the save", 5000, "BIKER", 5000 - 2048, 0, false},
      {"without the table copy", 5000, "JANE ROE", 5000 - 1024, 0, true},
      {"without the table copy, heading a chain", 5000, "JANE ROE", 6000, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartAfresh(1);
    ASSERT_EQ(1, Save("JANE ROE", {"the earlier mail"}, 0, c.earlier_id));
    std::vector<std::string> faults;
    long writes = 0;
    platform::FileHooksForTest().fail = [&](platform::FileOp op, const std::string&) {
      if (op != platform::FileOp::kWrite) return 0;
      ++writes;
      const hostbbs::BaseCheck check = hostbbs::CheckMessageBase("mail\\", "MAIL");
      const std::string& fault = check.fault;
      const bool tolerable = fault.empty() || fault.find("in no chain") != std::string::npos ||
                             fault.find("message count 1 but 2") != std::string::npos ||
                             fault.find("not at last mail #1 (record 1)") != std::string::npos ||
                             fault.find("tree count 2 but 1 members") != std::string::npos;
      const std::string at = "before write " + std::to_string(writes) + ": ";
      if (!tolerable) faults.push_back(at + fault);
      // The check names only its first fault: a header on the disk before its text
      // shows as a listed header without text lines.
      for (const std::string& h : HeadersWithoutText(check.listing)) faults.push_back(at + h);
      return 0;
    };
    const std::vector<std::string> lines = {std::string(240, 'x'), "second block"};
    if (c.own_lock) {
      hostbbs::MessageText text;
      hostbbs::NewMessageText(text);
      for (const std::string& l : lines) hostbbs::AddTextLine(text, l);
      std::vector<uint8_t> h = Header("JOHN DOE", c.to);
      platform::PutI32(&h[hostbbs::kHdrId], c.id);
      EXPECT_EQ(2, hostbbs::SaveMessage(text, h.data(), c.target, false, false, true));
    } else {
      EXPECT_EQ(2, Save(c.to, lines, c.target, c.id));
    }
    platform::FileHooksForTest().fail = nullptr;
    EXPECT_GT(writes, 8);
    EXPECT_EQ(std::vector<std::string>{}, faults);
    ExpectSound();
  }
}

// A save that takes the base lock itself and meets a failing write (early, half-way,
// at its last write) ends the program with the three files unlocked at once: another
// open can lock each of them, and closing the base writes nothing more.
TEST_F(SaveMessageTest, AnErrorStopInASaveOnItsOwnLetsGoOfTheBaseLock) {
  auto save = [] {
    hostbbs::MessageText text;
    hostbbs::NewMessageText(text);
    hostbbs::AddTextLine(text, "on its own");
    std::vector<uint8_t> h = Header("JOHN DOE", "JANE ROE");
    return hostbbs::SaveMessage(text, h.data(), 0, false, true, true);
  };
  auto fresh = [&] {
    StartAfresh(2);  // several nodes: the region locks are used
    ASSERT_EQ(1, Save("JANE ROE", {"the earlier mail"}));
  };
  fresh();
  long* writes = CountOps(platform::FileOp::kWrite);
  ASSERT_EQ(2, save());
  const long total = *writes;
  ASSERT_GT(total, 4);
  for (long fail_at : {1L, total / 2, total}) {
    SCOPED_TRACE("write " + std::to_string(fail_at) + " of " + std::to_string(total));
    fresh();
    long seen = 0;
    platform::FileHooksForTest().fail = [&](platform::FileOp op, const std::string&) {
      return op == platform::FileOp::kWrite && ++seen >= fail_at ? 29 : 0;
    };
    EXPECT_EQ(2, EndCode([&] { save(); }));
    for (const hostbbs::RecordFile* f :
         {&hostbbs::Base().header_file, &hostbbs::Base().text_file, &hostbbs::Base().member_file}) {
      SCOPED_TRACE(f->path);
      EXPECT_EQ(0, hostbbs::LockDepth(*f));
      platform::DosFile other;
      ASSERT_EQ(0, platform::FileOpen(f->path, platform::FileAccess::kReadWrite, other));
      EXPECT_EQ(0, platform::FileLockRegion(other, 0, hostbbs::kRecordFileHeaderSize));
      EXPECT_EQ(0, platform::FileClose(other));
    }
    EXPECT_EQ(-1, EndCode([] { hostbbs::CloseBase(); }));
    platform::FileHooksForTest().fail = nullptr;
  }
}

// One node: saves `count` messages to alternating recipients through the reply path.
int Node(int node, int count, int barrier_read, int ready_write) {
  try {
    if (!hostbbs::HostConfigOpen(hostbbs::kHostConfig)) return 20;
    if (!hostbbs::SharedFiles().MultinodeEnabled) return 21;
    if (!hostbbs::UsersOpen()) return 22;
    hostbbs::OpenSubboardList(1, "");
    if (!hostbbs::OpenBase("MAIL", kAllFiles)) return 23;
    char c = 'r';
    if (write(ready_write, &c, 1) != 1 || read(barrier_read, &c, 1) != 1) return 24;
    const char* to[] = {"JANE ROE", "BIKER", "JOHN DOE"};
    for (int i = 0; i < count; ++i) {
      int tries = 0;
      while (!hostbbs::LockBase(15, true)) {
        hostbbs::UnlockBase();
        if (++tries > 200) return 25;
      }
      hostbbs::MessageText text;
      hostbbs::NewMessageText(text);
      hostbbs::AddTextLine(text, "node " + std::to_string(node) + " letter " + std::to_string(i));
      std::vector<uint8_t> h(256, 0);
      platform::PutPString(&h[hostbbs::kHdrSender], 26, "NODE " + std::to_string(node));
      platform::PutPString(&h[hostbbs::kHdrRecipient], 26, to[(i + node) % 3]);
      hostbbs::ResolveRecipient(to[(i + node) % 3]);
      if (hostbbs::SaveMessage(text, h.data(), 0, false, true, true) == 0) return 26;
      hostbbs::CommitSave();
      hostbbs::UnlockBase();
    }
    hostbbs::CloseBase();
    return 0;
  } catch (const platform::ProgramEnd& end) {
    return 40 + end.code;
  }
}

TEST_F(SaveMessageTest, TwoNodesSavingAtOnceKeepEveryChainSound) {
  LayOut(2);
  constexpr int kPerNode = 40;
  hosttest::RunNodesAtOnce(
      2, [&](int node, int go, int ready) { return Node(node, kPerNode, go, ready); });
  if (HasFatalFailure()) return;
  hostbbs::BaseCheck check = hostbbs::CheckMessageBase("mail\\", "MAIL");
  EXPECT_EQ("", check.fault);
  EXPECT_EQ(2 * kPerNode, Info(hostbbs::kInfoMessageCount));
  EXPECT_EQ(2 * kPerNode, Info(hostbbs::kInfoHighestNumber));
  // Every message is in exactly one member's chain of mail.
  size_t in_chains = 0;
  for (const std::string& l : check.listing) {
    if (l.rfind("    mail:", 0) == 0) in_chains += std::count(l.begin(), l.end(), '#');
  }
  EXPECT_EQ(2u * kPerNode, in_chains);
  // Three members, one made by whichever node came first.
  EXPECT_EQ(3, I32At(Bytes("mail/MAIL.MBR"), 20));
  // Every letter's text, once.
  std::set<std::string> letters;
  for (const std::string& l : check.listing) {
    if (l.rfind("    | node ", 0) == 0) {
      EXPECT_TRUE(letters.insert(l).second) << l;
    }
  }
  EXPECT_EQ(2u * kPerNode, letters.size());
  // The base's order runs from the first message through every later one, numbered
  // one after the other, whichever node saved it.
  int32_t r = 0;
  for (int32_t n = 1; n <= 2 * kPerNode && r == 0; ++n) {
    if (HdrField(n, hostbbs::kHdrNumber) == Info(hostbbs::kInfoFirstNumber)) r = n;
  }
  for (int32_t number = 1; number <= 2 * kPerNode; ++number) {
    SCOPED_TRACE("message " + std::to_string(number));
    ASSERT_GT(r, 0);
    EXPECT_EQ(number, HdrField(r, hostbbs::kHdrNumber));
    EXPECT_EQ(number - 1, HdrField(r, hostbbs::kHdrPrevLatest));
    EXPECT_EQ(number < 2 * kPerNode ? number + 1 : 0, HdrField(r, hostbbs::kHdrNextSaved));
    r = HdrField(r, hostbbs::kHdrNextSavedRecord);
  }
  EXPECT_EQ(0, r);
}

}  // namespace
