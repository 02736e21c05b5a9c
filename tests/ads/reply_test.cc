// Answering an ad: the letter written, delivered into the host's MAIL base or through
// the sysop's command, and otherwise kept for the sysop with the caller told.
#include "ads/reply.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "ads/ads_log.h"
#include "ads/reply_command.h"
#include "ads/start_up_ads.h"
#include "ads_fixture.h"
#include "doorkit/door_session.h"
#include "hostbbs/base_check.h"
#include "hostbbs/members.h"
#include "mail_host.h"
#include "multi_process.h"
#include "support/pty_process.h"

namespace adstest {
namespace {

// Fixture for the reply tests. SetUp gives each test a door with one category, a freshly laid out
// mail host and a current ad to answer; the helpers then run one reply and look at what it left:
// the letter, the door's log, kept copies, the screen and the host's own report lines. Observer,
// environment variable, timeout and host state belong to the process, not to the object, so
// TearDown puts them back.
class ReplyTest : public AdsTest {
 protected:
  void SetUp() override {
    AdsTest::SetUp();
    ResetHost();
    // A delivery command inherited from the environment of the test run would change where
    // undelivered letters go, so each test starts without one.
    unsetenv(ads::kReplyCommandVariable);
    MakeDoor({"For Sale"});
    LayOutMailHost({});
    // The observer captures this fixture, so it has to be taken off in TearDown before the object
    // goes away.
    hostbbs::SetHostLineObserverForTest([this](std::string_view l) { host_lines.emplace_back(l); });
    // Category 1 is the one made by MakeDoor above; categories count from 1.
    ads::Ads().CurrentCategory = 1;
    ads::Ads().CurrentAd = MakeAd({"JANE ROE", 19940301, "Bike"});
  }
  void TearDown() override {
    hostbbs::SetHostLineObserverForTest(nullptr);
    unsetenv(ads::kReplyCommandVariable);
    // One test shortens the timeout to 300 ms; passing 0 here keeps that from reaching the tests
    // after it.
    ads::SetReplyCommandTimeoutForTest(0);
    ResetHost();
    AdsTest::TearDown();
  }
  std::vector<std::string> host_lines;

  // The letters kept for the sysop in the door's directory.
  std::vector<std::string> KeptLetters() {
    std::vector<std::string> out;
    // Looks at the door's directory itself, not below it. The iterator promises no order, so a
    // test that expects more than one letter sorts what it reads from them.
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
      std::string name = e.path().filename().string();
      // With start position 0, rfind can match only at the beginning, which makes this a prefix
      // test.
      if (name.rfind("unsent-reply-", 0) == 0) out.push_back(name);
    }
    return out;
  }
  void RemoveKeptLetters() {
    // KeptLetters returns a finished list, so files are not removed while the directory is still
    // being walked.
    for (const std::string& k : KeptLetters()) std::filesystem::remove(dir_.File(k));
  }
  // An executable script in the door's directory; returns its path.
  std::string Script(const std::string& name, const std::string& body) {
    // A second call with the same name replaces the script, which the table of delivery commands
    // relies on. The mode is set afterwards because the script is run by its path.
    dir_.Write(name, "#!/bin/sh\n" + body);
    chmod(dir_.File(name).c_str(), 0755);
    return dir_.File(name);
  }
  // The screen's rows, a full row running on into the next as a long line wraps.
  static std::string ScreenLines() {
    std::string out;
    // A row of 80 characters gets no newline, so a message of 100 characters, shown as 80 and 20,
    // comes back in one piece and can be searched for whole. Paths in the sysop's lines are long
    // enough to need this.
    for (int y = 1; y <= 25; ++y) {
      std::string row = testsupport::DoorHarness::RowText(y);
      out += row;
      if (row.size() < 80) out += "\n";
    }
    return out;
  }
  static bool EndsWith(const std::string& s, const std::string& tail) {
    // The size test has to come first: the subtraction is unsigned and would wrap round for a tail
    // longer than the string.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
  }
  // Checks what the sysop and the caller were left with after an undelivered reply.
  void ExpectKeptFor(const std::string& letter, const std::string& sender,
                     const std::string& sysop_line_before) {
    EXPECT_TRUE(
        ScreenHas("Sorry, your reply could not be delivered.  It has been kept for the sysop."));
    // An empty log is expected because only a delivered reply is logged. A caller that has already
    // made a successful reply must therefore empty zorvik.log first.
    EXPECT_EQ("", dir_.Read("zorvik.log"));
    // The letter's own file is gone once its copy is kept. The name holds for node 1 only, so
    // tests that use this helper leave the node number alone.
    EXPECT_FALSE(dir_.Exists("answer.1"));
    std::vector<std::string> kept = KeptLetters();
    // Exactly one kept letter is allowed, so tables of cases remove the kept ones between rounds.
    // A failing ASSERT here leaves only this helper; the calling test carries on.
    ASSERT_EQ(1u, kept.size());
    // The name carries the door's date and time. Only the hour, 10, is pinned; what follows it up
    // to the extension is left open.
    EXPECT_EQ(0u, kept[0].rfind("unsent-reply-19940307-10", 0)) << kept[0];
    EXPECT_TRUE(EndsWith(kept[0], ".txt")) << kept[0];
    const std::string bytes = dir_.Read(kept[0]);
    // The copy starts with a short header, then a blank line, then the letter unchanged. Its start
    // and its end are checked separately because the minutes in the Date line are not known in
    // advance.
    EXPECT_EQ(0u, bytes.rfind("To: JANE ROE\r\nFrom: " + sender +
                                  "\r\nSubject: A Reply To Your Ad\r\nDate: 1994-03-07 10:",
                              0))
        << bytes;
    EXPECT_TRUE(EndsWith(bytes, "\r\n\r\n" + letter));
    // The line about the kept letter has to be the last one the sysop sees, and it ends with the
    // full path, so the file can be found from it.
    const std::string line = doorkit::LastSysopLine();
    EXPECT_EQ(0u, line.rfind("Reply to JANE ROE not delivered; kept in /", 0)) << line;
    EXPECT_TRUE(EndsWith(line, "/" + kept[0])) << line;
    if (!sysop_line_before.empty()) {
      // Earlier lines are looked for on the whole screen, as the kept notice has followed them and
      // a long one may have wrapped.
      EXPECT_NE(std::string::npos, ScreenLines().find(sysop_line_before)) << sysop_line_before;
    }
  }

  // Types five reply lines and the answer; returns the letter as it was written.
  // `also` fails chosen file operations meanwhile.
  std::string ReplyWith(const std::string& answer,
                        const std::function<int(platform::FileOp, const std::string&)>& also = {}) {
    std::string letter;
    // Taken before the run, so a test that wants another node sets NodeNumber before it calls
    // ReplyWith.
    std::string name = ads::ReplyLetterFileName();
    // The reply removes its letter file when it is finished with it, so the last moment to read
    // the letter is just before that delete. The result stays empty when no such delete happens,
    // as after an abort. A hook's 0 lets the operation go ahead; another value makes it fail with
    // that code.
    platform::FileHooksForTest().fail = [&](platform::FileOp op, const std::string& path) {
      if (op == platform::FileOp::kDelete && path == name) letter = dir_.Read(name);
      return also ? also(op, path) : 0;
    };
    // All keys are queued before the run starts. A test that expects the reply to fail adds "\r"
    // to its answer, for the notice that waits for Enter.
    Type("one\rtwo\rthree\rfour\rfive\r" + answer);
    exit_code = Run([] { ads::ReplyToAd(); });
    // The hook refers to locals of this method, so it must not stay installed after the return.
    platform::FileHooksForTest().fail = nullptr;
    return letter;
  }
  int exit_code = -1;  // of the last ReplyWith: -1 when the reply returned
};

TEST_F(ReplyTest, LetterFileNamedForTheNode) {
  // The extension holds at most three characters, as in DOS file names, so node 1234 gives
  // "answer.123".
  struct Case {
    int16_t node;
    const char* name;
  } cases[] = {{1, "answer.1"}, {3, "answer.3"}, {12, "answer.12"}, {1234, "answer.123"}};
  for (const Case& c : cases) {
    doorkit::Session().NodeNumber = c.node;
    EXPECT_EQ(ads::ReplyLetterFileName(), c.name);
  }
}

TEST_F(ReplyTest, OrdinaryLetterMailedThenDeletedAndLogged) {
  // A node other than 1 shows that the name follows the session's node number through the whole
  // delivery.
  doorkit::Session().NodeNumber = 3;
  std::string letter = ReplyWith("s");
  std::string ruler = std::string("  ") + ads::kRuler70 + "\r\n";
  // The letter is compared to the byte: greeting, title, then the five lines, indented by two
  // blanks, between two rulers, and one closing blank line. The log entry repeats the rulers and
  // lines but starts with a blank line and has none at the end.
  EXPECT_EQ(letter,
            "Hi JANE ROE,\r\n\r\nI replied to your ad entitled: Bike\r\n"
            "This is my reply:\r\n\r\n" +
                ruler + "  one\r\n  two\r\n  three\r\n  four\r\n  five\r\n" + ruler + "\r\n");
  EXPECT_FALSE(dir_.Exists("answer.3"));
  EXPECT_EQ(dir_.Read("zorvik.log"), "\r\nR 19940307 JOHN DOE replied to JANE ROE\r\n" + ruler +
                                         "  one\r\n  two\r\n  three\r\n  four\r\n  five\r\n" +
                                         ruler);
  EXPECT_TRUE(ScreenHas("You have 5 lines of 70 characters each to enter your reply."));
  EXPECT_TRUE(ScreenHas("Do you wish to save or abort this reply? [S or A]: S"));
  // Neither the lock file nor a kept copy may remain after a delivery, and the host's base must
  // still pass its own consistency check.
  EXPECT_FALSE(dir_.Exists("lock.rec"));
  EXPECT_TRUE(KeptLetters().empty());
  EXPECT_EQ("", hostbbs::CheckMessageBase("mail\\", "MAIL").fault);
}

TEST_F(ReplyTest, AnonymousLetterNamesTheReplier) {
  ads::Ads().CurrentAd.Anonymous = 1;
  std::string letter = ReplyWith("S");
  std::vector<std::string> lines;
  // Cuts the letter at each CR LF; s moves to just after the pair. Text behind the last pair would
  // be dropped.
  for (size_t s = 0, p; (p = letter.find("\r\n", s)) != std::string::npos; s = p + 2) {
    lines.push_back(letter.substr(s, p - s));
  }
  // The ordinary letter has 13 lines, indices 0 to 12. The closing advice for an anonymous ad adds
  // five, 13 to 17, which makes 18. The count is asserted because the checks below index up to 17.
  ASSERT_EQ(lines.size(), 18u);
  EXPECT_EQ(lines[0], "Hi JANE ROE,");
  EXPECT_EQ(lines[2], "JOHN DOE replied to your ad entitled: Bike");
  EXPECT_EQ(lines[3], "This is the reply that JOHN DOE sent:");
  EXPECT_EQ(lines[13], "If you wish to continue corresponding with JOHN DOE,");
  EXPECT_EQ(lines[17], "than silence!");
  // The log names the poster also for an anonymous ad.
  EXPECT_NE(dir_.Read("zorvik.log").find("replied to JANE ROE\r\n"), std::string::npos);
}

TEST_F(ReplyTest, AbortSendsAndLogsNothing) {
  // "x" is no valid answer, so the prompt has to pass over it and wait for the "a".
  std::string letter = ReplyWith("xa");
  // The hook saw no letter being deleted, and the next check finds none left in the directory.
  EXPECT_EQ(letter, "");
  EXPECT_FALSE(dir_.Exists("answer.1"));
  EXPECT_EQ(dir_.Read("zorvik.log"), "");
}

TEST_F(ReplyTest, LongNamesAreCutToTwentyFive) {
  // 30 characters, of which the letter and the log may use the first 25, up to "Y".
  std::string poster = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";
  ads::Ads().CurrentAd.PosterName = poster;
  std::string letter = ReplyWith("s");
  // "Hi " is 3 characters, the cut name 25, then the comma and the CR: 30 in all. An uncut name
  // would put "Z" where the comma is expected.
  EXPECT_EQ(letter.substr(0, 30), "Hi " + poster.substr(0, 25) + ",\r");
  EXPECT_NE(dir_.Read("zorvik.log").find("replied to " + poster.substr(0, 25) + "\r\n"),
            std::string::npos);
}

TEST_F(ReplyTest, WithoutAHostBaseTheCallerIsToldAndTheLetterKept) {
  // No CONFIG.SL2, as on hosts that keep their mail in some other way.
  ASSERT_EQ(0, platform::FileDelete("CONFIG.SL2"));
  std::string letter = ReplyWith("s\r");
  // An empty letter would match the end of any kept file, so this has to hold before ExpectKeptFor
  // compares the two.
  ASSERT_NE("", letter);
  ExpectKeptFor(letter, "JOHN DOE", "Could not open CONFIG File!");
  // The notice waits for Enter before the ad is drawn again.
  EXPECT_TRUE(ScreenHas("Please press <Enter> to continue"));
}

TEST_F(ReplyTest, ADeliveryCommandDeliversOrTheLetterIsKept) {
  ASSERT_EQ(0, platform::FileDelete("CONFIG.SL2"));
  // Short enough that the hanging script, which sleeps 30 seconds, is ended within the 5 seconds
  // checked below.
  ads::SetReplyCommandTimeoutForTest(300);
  // The command gets the receiver, the sender and the subject as its three arguments and the
  // letter on standard input; the first script writes all four down in that order. The other cases
  // cover the sender for an anonymous ad, a nonzero exit code, a timeout and a program that cannot
  // be started.
  struct Case {
    const char* what;
    const char* body;  // nullptr: a program that is not there
    bool anonymous;
    const char* sysop_line;  // the end of the command's line, "" when delivered
  } cases[] = {
      {"appends to the poster's mailbox",
       "printf '%s\\n' \"$1\" \"$2\" \"$3\" >> \"mailbox.$1\"\ncat >> \"mailbox.$1\"\n", false, ""},
      {"anonymous ad", "printf '%s\\n' \"$2\" > sender\ncat > /dev/null\n", true, ""},
      {"fails", "cat > /dev/null\nexit 1\n", false, " exited with code 1"},
      {"hangs", "sleep 30\n", false, " was still running after 300 ms and was ended"},
      {"missing", nullptr, false, " could not be started (No such file or directory)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Log and kept letters go back to nothing for each case, because ExpectKeptFor wants an empty
    // log and exactly one kept letter.
    dir_.Write("zorvik.log", "");
    RemoveKeptLetters();
    std::string cmd = c.body ? Script("deliver", c.body) : dir_.File("no-such-command");
    setenv(ads::kReplyCommandVariable, cmd.c_str(), 1);
    ads::Ads().CurrentAd.Anonymous = c.anonymous ? 1 : 0;
    const int64_t t0 = platform::MonotonicMs();
    // Only the failing cases show the notice that waits for Enter; a delivered reply must come
    // back without the extra key.
    std::string letter = ReplyWith(*c.sysop_line ? "s\r" : "s");
    // Proves that the door ends a hanging command instead of waiting for it.
    EXPECT_LT(platform::MonotonicMs() - t0, 5000);
    ASSERT_NE("", letter);
    // With a command the missing host base is not reported: that is how this host works.
    EXPECT_FALSE(ScreenHas("Could not open CONFIG File!"));
    if (*c.sysop_line) {
      // The case gives only the end of the line; the path of the script, which differs from run to
      // run, is put in front of it.
      ExpectKeptFor(letter, "JOHN DOE", "Reply command " + cmd + c.sysop_line);
      continue;
    }
    EXPECT_TRUE(KeptLetters().empty());
    EXPECT_FALSE(dir_.Exists("answer.1"));
    EXPECT_NE(std::string::npos, dir_.Read("zorvik.log").find("JOHN DOE replied to JANE ROE"));
    if (c.anonymous) {
      // For an anonymous ad the command is given SYSOP as the sender, while the door's log still
      // names the real replier.
      EXPECT_EQ("SYSOP\n", dir_.Read("sender"));
    } else {
      // Three lines of arguments, then the letter just as the door wrote it, CR LF included.
      EXPECT_EQ("JANE ROE\nJOHN DOE\nA Reply To Your Ad\n" + letter, dir_.Read("mailbox.JANE ROE"));
    }
  }
}

TEST_F(ReplyTest, AHostBaseThatIsThereIsUsedRatherThanTheCommand) {
  // The script would create the file "ran" if it were started at all, so its absence below shows
  // that the command was passed over.
  setenv(ads::kReplyCommandVariable, Script("deliver", "touch ran\n").c_str(), 1);
  ReplyWith("s");
  EXPECT_FALSE(dir_.Exists("ran"));
  hostbbs::BaseCheck c = hostbbs::CheckMessageBase("mail\\", "MAIL");
  EXPECT_EQ("", c.fault);
  bool mailed = false;
  // The base's listing is searched for the receiver, since an unharmed base alone would not show
  // that the message had arrived.
  for (const std::string& l : c.listing) mailed |= l.find("to \"JANE ROE\"") != std::string::npos;
  EXPECT_TRUE(mailed);
  EXPECT_NE(std::string::npos, dir_.Read("zorvik.log").find("JOHN DOE replied to JANE ROE"));
}

// The 32-bit little-endian value at `at` in a file of the door's directory.
int32_t I32In(testsupport::TempDir& dir, const std::string& file, size_t at) {
  const std::string d = dir.Read(file);
  uint32_t v = 0;
  // Goes from the highest byte down, so the bytes 02 01 00 00 give 258. The cast to an unsigned
  // byte prevents sign extension, and at() throws when the offset lies outside the file.
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(d.at(at + i));
  return static_cast<int32_t>(v);
}

// Writes a 32-bit little-endian value into a file of the door's directory.
void PutI32In(testsupport::TempDir& dir, const std::string& file, size_t at, int32_t v) {
  std::string d = dir.Read(file);
  // A wrong offset ends the helper before anything is written, instead of lengthening the file.
  ASSERT_GE(d.size(), at + 4) << file;
  // Shifting the unsigned value is well defined for negative ones too: -1 becomes four FF bytes,
  // 999 becomes E7 03 00 00.
  for (int i = 0; i < 4; ++i) d[at + i] = static_cast<char>(static_cast<uint32_t>(v) >> (8 * i));
  dir.Write(file, d);
}

TEST_F(ReplyTest, DamagedHostFilesKeepTheLetterAndWriteNothing) {
  // Offsets in the host's files as the builder lays them out and one reply leaves
  // them: trees after a 268-byte header, the header file's hash tables at 140, its
  // info block at 12 and its records from 8332.
  constexpr size_t kTree = 268, kRecords = 8332, kHashTable = 140, kInfo = 12;
  // Each case spoils one link or counter in an otherwise sound set of files. The reply has to
  // notice it before its first write, report the file by name, and return normally with the letter
  // kept.
  struct Case {
    const char* what;
    std::function<void(testsupport::TempDir&)> damage;  // nullptr: the lock is never had
    const char* line;
  } cases[] = {
      {"user file tree root past its end", [](auto& d) { PutI32In(d, "data/USER.SL2", 12, 999); },
       "Damaged index on file data\\USER.SL2"},
      {"user file link past its end", [](auto& d) { PutI32In(d, "data/USER.SL2", kTree + 1, 999); },
       "Damaged index on file data\\USER.SL2"},
      {"member file tree root past its end", [](auto& d) { PutI32In(d, "mail/MAIL.MBR", 12, 999); },
       "Damaged message base on file mail\\MAIL.MBR"},
      {"member file link past its end",
       [](auto& d) { PutI32In(d, "mail/MAIL.MBR", kTree + 1, 999); },
       "Damaged message base on file mail\\MAIL.MBR"},
      {"header file chain link past its end",
       [](auto& d) { PutI32In(d, "mail/MAIL.HDR", kHashTable + 4 * 2, 999); },
       "Damaged message base on file mail\\MAIL.HDR"},
      {"hash-chain cycle",
       [](auto& d) {
         // Slot 2 of the table leads to record 1, and that record's next link is set to record 1
         // again, so a walk along the chain would never come to an end.
         PutI32In(d, "mail/MAIL.HDR", kHashTable + 4 * 2, 1);
         PutI32In(d, "mail/MAIL.HDR", kRecords + hostbbs::kHdrNumber, 1026);
         PutI32In(d, "mail/MAIL.HDR", kRecords + hostbbs::kHdrNextByNumber, 1);
       },
       "Damaged message base on file mail\\MAIL.HDR"},
      {"highest message number at its limit",
       [](auto& d) {
         // One more message would overflow a counter that already stands at the largest 32-bit
         // value.
         PutI32In(d, "mail/MAIL.HDR", kInfo + hostbbs::kInfoHighestNumber, INT32_MAX);
       },
       "Damaged message base on file mail\\MAIL.HDR"},
      {"message count at its limit",
       [](auto& d) { PutI32In(d, "mail/MAIL.HDR", kInfo + hostbbs::kInfoMessageCount, INT32_MAX); },
       "Damaged message base on file mail\\MAIL.HDR"},
      {"member tree count at its limit",
       [](auto& d) { PutI32In(d, "mail/MAIL.MBR", 20, INT32_MAX); },
       "Damaged message base on file mail\\MAIL.MBR"},
      {"header free chain past the end", [](auto& d) { PutI32In(d, "mail/MAIL.HDR", 8, 9999); },
       "Damaged message base on file mail\\MAIL.HDR"},
      {"text free chain into a block in use", [](auto& d) { PutI32In(d, "mail/MAIL.MSG", 8, 1); },
       "Damaged message base on file mail\\MAIL.MSG"},
      {"a lock another process holds too long", nullptr, "LOCK Error 33 on file mail\\MAIL.HDR"},
      // Every counter and link the save counts on, against the files.
      {"highest number -1",
       [](auto& d) { PutI32In(d, "mail/MAIL.HDR", kInfo + hostbbs::kInfoHighestNumber, -1); },
       "Damaged message base on file mail\\MAIL.HDR: highest number -1 is negative"},
      {"highest number -2",
       [](auto& d) { PutI32In(d, "mail/MAIL.HDR", kInfo + hostbbs::kInfoHighestNumber, -2); },
       "Damaged message base on file mail\\MAIL.HDR: highest number -2 is negative"},
      {"highest number below a live message",
       [](auto& d) { PutI32In(d, "mail/MAIL.HDR", kInfo + hostbbs::kInfoHighestNumber, 0); },
       "Damaged message base on file mail\\MAIL.HDR: highest number 0 below message 1"},
      {"message count -1",
       [](auto& d) { PutI32In(d, "mail/MAIL.HDR", kInfo + hostbbs::kInfoMessageCount, -1); },
       "Damaged message base on file mail\\MAIL.HDR: message count -1 but 1 live headers"},
      {"message count 0",
       [](auto& d) { PutI32In(d, "mail/MAIL.HDR", kInfo + hostbbs::kInfoMessageCount, 0); },
       "Damaged message base on file mail\\MAIL.HDR: message count 0 but 1 live headers"},
      {"first number past the end",
       [](auto& d) { PutI32In(d, "mail/MAIL.HDR", kInfo + hostbbs::kInfoFirstNumber, 999999); },
       "Damaged message base on file mail\\MAIL.HDR: first number 999999 names no message"},
      {"last header record past the end",
       [](auto& d) { PutI32In(d, "mail/MAIL.HDR", kInfo + hostbbs::kInfoLastHeaderRecord, 999); },
       "Damaged message base on file mail\\MAIL.HDR: last header record 999 is not message 1"},
      {"member tree count 0", [](auto& d) { PutI32In(d, "mail/MAIL.MBR", 20, 0); },
       "Damaged message base on file mail\\MAIL.MBR: tree count 0 but 1 members"},
      {"member tree count -1", [](auto& d) { PutI32In(d, "mail/MAIL.MBR", 20, -1); },
       "Damaged message base on file mail\\MAIL.MBR: tree count -1 but 1 members"},
      {"a free header that links to itself",
       [](auto& d) { PutI32In(d, "mail/MAIL.HDR", kRecords + 256 + 2, 2); },
       "Damaged message base on file mail\\MAIL.HDR: free chain loops at record 2"},
      // A loop further down the chain than the blocks a save takes is the checker's
      // to find (base_check_test.cc).
      {"a free text block that links to itself",
       [](auto& d) {
         // Offset 8 holds the first free block. Blocks count from 1 and take 256 bytes after a
         // 12-byte header, with the link to the next free one 2 bytes in. For block 3 that is 12 +
         // 512 + 2 = 526. Writing the block's own number there closes the loop.
         const int32_t head = I32In(d, "mail/MAIL.MSG", 8);
         PutI32In(d, "mail/MAIL.MSG", 12 + 256 * (head - 1) + 2, head);
       },
       "Damaged message base on file mail\\MAIL.MSG: free chain loops at record"},
      {"a free member that links to itself",
       [](auto& d) {
         // The same for members, with 128-byte records behind the 268-byte header: for record 2
         // the link is at 268 + 128 + 2 = 398.
         const int32_t head = I32In(d, "mail/MAIL.MBR", 8);
         PutI32In(d, "mail/MAIL.MBR", kTree + 128 * (head - 1) + 2, head);
       },
       "Damaged message base on file mail\\MAIL.MBR: free chain loops at record"},
      {"a loop in the base's order",
       [](auto& d) {
         // Message 1 is made its own successor, both by number and by record, so the two fields
         // agree and only the loop itself is wrong.
         PutI32In(d, "mail/MAIL.HDR", kRecords + hostbbs::kHdrNextSaved, 1);
         PutI32In(d, "mail/MAIL.HDR", kRecords + hostbbs::kHdrNextSavedRecord, 1);
       },
       "Damaged message base on file mail\\MAIL.HDR: base order loops at #1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The files are laid out anew for each case, as the previous one left them damaged.
    ResetHost();
    LayOutMailHost({.user_names = {"JOHN DOE", "JANE ROE", "SAM SPADE"}});
    // One reply that reaches SAM SPADE, so that the base has a message and a member.
    ads::Ads().CurrentAd = MakeAd({"SAM SPADE", 19940301, "Boat"});
    // This reply must succeed: the damage below is written at offsets that mean something only
    // when a message and a member exist.
    ASSERT_NE("", ReplyWith("s"));
    ASSERT_TRUE(KeptLetters().empty());
    // The successful reply was logged, and may have reported lines of its own; both are cleared so
    // that the checks below see only the second reply.
    dir_.Write("zorvik.log", "");
    host_lines.clear();

    if (c.damage) c.damage(dir_);
    // Another node holding the base's lock through every attempt.
    auto locked = [&](platform::FileOp op, const std::string& path) {
      // Only the case without a damage function gets here with a failing lock, error 33 on the
      // header file; for the others the hook lets everything through.
      return !c.damage && op == platform::FileOp::kLock &&
                     path.find("MAIL.HDR") != std::string::npos
                 ? 33
                 : 0;
    };
    const std::vector<std::string> files = {"data/USER.SL2", "mail/MAIL.HDR", "mail/MAIL.MSG",
                                            "mail/MAIL.MBR"};
    std::vector<std::string> before;
    // Read after the damage, so the comparison at the end shows that the reply changed nothing,
    // not even to repair it.
    for (const std::string& f : files) before.push_back(dir_.Read(f));

    ads::Ads().CurrentAd = MakeAd({"JANE ROE", 19940301, "Bike"});
    std::string letter = ReplyWith("s\r", locked);
    // -1 means that the reply returned to the door; damage found by these checks does not end the
    // call.
    EXPECT_EQ(-1, exit_code);
    ASSERT_NE("", letter);
    ExpectKeptFor(letter, "JOHN DOE", c.line);
    // One line names the damaged file (and what is wrong in it); nothing else of the
    // host's was reported.
    ASSERT_EQ(1u, host_lines.size());
    EXPECT_EQ(0u, host_lines[0].rfind(c.line, 0)) << host_lines[0];
    for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(before[i], dir_.Read(files[i])) << files[i];
    // The next case counts kept letters again and must find only its own.
    RemoveKeptLetters();
  }
}

TEST_F(ReplyTest, AHostFileThatEndsTheCallTellsTheCallerAndKeepsTheLetter) {
  // Leaves five bytes of a file, fewer than its header, so that reading it comes up short. The
  // lambda holds just the pointer, which is fine for the string literals passed here.
  auto cut = [](const char* file) {
    return [file](testsupport::TempDir& d) { d.Write(file, d.Read(file).substr(0, 5)); };
  };
  // Builds a hook that fails one kind of operation on paths containing the given name. It copies
  // its arguments because it is called long after this function has returned.
  auto fail = [](platform::FileOp op, const char* file, int code) {
    return [=](platform::FileOp o, const std::string& path) {
      return o == op && path.find(file) != std::string::npos ? code : 0;
    };
  };
  using Hook = std::function<int(platform::FileOp, const std::string&)>;
  // Unlike the damaged links in the test before, these errors end the program with an exit code.
  // The caller must still get the notice, and the letter must still be kept, on the way out.
  struct Case {
    const char* what;
    std::function<void(testsupport::TempDir&)> damage;
    Hook hook;
    const char* line;  // the host's report on the sysop's screen
    int exit_code;
    // With the full disk only MAIL.HDR fails to be written. MAIL.MSG has been written by then, so
    // that case skips the comparison of all three files.
    bool before_any_write = true;  // false: the text went ahead of the header that failed
  } cases[] = {
      {"MAIL.HDR of 5 bytes", cut("mail/MAIL.HDR"), {}, "READ Error 100 on file mail\\MAIL.HDR", 2},
      {"MAIL.MSG of 5 bytes", cut("mail/MAIL.MSG"), {}, "READ Error 100 on file mail\\MAIL.MSG", 2},
      {"MAIL.MBR of 5 bytes", cut("mail/MAIL.MBR"), {}, "READ Error 100 on file mail\\MAIL.MBR", 2},
      {"USER.SL2 of 5 bytes", cut("data/USER.SL2"), {}, "READ Error 100 on file data\\USER.SL2", 2},
      {"SUBBOARD.SL2 of 5 bytes",
       cut("data/SUBBOARD.SL2"),
       {},
       "READ Error 100 on file data\\SUBBOARD.SL2",
       2},
      {"CONFIG.SL2 of the wrong size",
       [](auto& d) { d.Write("CONFIG.SL2", d.Read("CONFIG.SL2") + "x"); },
       {},
       "Version mismatch -- Please run CONFIG program",
       1},
      {"a node number that reads past NODES.SL2",
       [](auto&) {
         // The configuration names node 9, which lies beyond the end of the nodes file as laid
         // out, so looking up that node's entry runs out of data.
         hostbbs::ConfigLayout c;
         c.data_directory = "data\\";
         c.host_node = 9;
         ASSERT_EQ(0, hostbbs::LayOutConfig("", c));
       },
       {},
       "READ Error 100 on file data\\NODES.SL2",
       2},
      {"EIO on MAIL.MSG",
       {},
       fail(platform::FileOp::kRead, "MAIL.MSG", platform::kDosDiskReadError),
       "READ Error 154 on file mail\\MAIL.MSG",
       2},
      {"a full disk under MAIL.HDR",
       {},
       fail(platform::FileOp::kWrite, "MAIL.HDR", platform::kDosDiskWriteError),
       "WRITE Error 101 on file mail\\MAIL.HDR",
       2,
       false},
      {"a host lock held through every retry",
       {},
       fail(platform::FileOp::kRead, "MAIL.HDR", platform::kDosAccessDenied),
       "READ Error 5 on file mail\\MAIL.HDR",
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Ending the program midway may leave host state behind, so each case resets it and lays out
    // fresh files before the damage is applied.
    ResetHost();
    doorkit::Session().NodeNumber = 1;
    LayOutMailHost({});
    // The same apology appears in every case; without clearing, the text of the last round could
    // satisfy the check.
    testsupport::DoorHarness::ClearScreen();
    host_lines.clear();
    dir_.Write("zorvik.log", "");
    if (c.damage) c.damage(dir_);
    const std::vector<std::string> files = {"mail/MAIL.HDR", "mail/MAIL.MSG", "mail/MAIL.MBR"};
    std::vector<std::string> before;
    before.reserve(files.size());
    for (const std::string& f : files) before.push_back(dir_.Read(f));
    const std::string answer = ads::ReplyLetterFileName();
    std::string letter = ReplyWith("s\r", c.hook);
    EXPECT_EQ(c.exit_code, exit_code);
    // Here the whole line must match, and other lines may stand beside it; the test of damaged
    // files compares beginnings and allows one line only.
    EXPECT_NE(std::find(host_lines.begin(), host_lines.end(), c.line), host_lines.end()) << c.line;
    EXPECT_TRUE(
        ScreenHas("Sorry, your reply could not be delivered.  It has been kept for the sysop."));
    EXPECT_FALSE(dir_.Exists(answer));
    std::vector<std::string> kept = KeptLetters();
    ASSERT_EQ(1u, kept.size());
    ASSERT_NE("", letter);
    EXPECT_TRUE(EndsWith(dir_.Read(kept[0]), "\r\n\r\n" + letter));
    EXPECT_EQ("", dir_.Read("zorvik.log"));
    // Nothing more was written to the base; no lock of it is left held.
    for (size_t i = 0; c.before_any_write && i < files.size(); ++i) {
      EXPECT_EQ(before[i], dir_.Read(files[i])) << files[i];
    }
    // Holds in every case, the full disk included: without a changed header file the text written
    // ahead belongs to no message.
    EXPECT_EQ(before[0], dir_.Read(files[0])) << "no header written";
    EXPECT_FALSE(hostbbs::Base().header_file.open);
    RemoveKeptLetters();
  }
}

TEST_F(ReplyTest, ALetterADeadNodeLeftIsKeptAtTheNextStart) {
  const std::string letter = "Hi JANE ROE,\r\n\r\nI replied to your ad entitled: Bike\r\n";
  // Writes a file and sets its modification time back. The age matters because a start takes over
  // only letters that have lain untouched for a while: 120 seconds is enough, 0 is not.
  auto put = [&](const std::string& name, const std::string& bytes, int age_seconds) {
    dir_.Write(name, bytes);
    std::filesystem::last_write_time(
        dir_.File(name),
        std::filesystem::file_time_type::clock::now() - std::chrono::seconds(age_seconds));
  };
  put("answer.1", letter, 120);                        // its node was killed
  put("answer.2.99999999.3", "no greeting\r\n", 120);  // a second reply on node 2
  put("answer.3", "", 120);                            // created, never written
  put("answer.4", letter, 0);                          // being written right now
  put("answer.5", letter, 120);                        // its node is delivering it
  put("answer.x", letter, 120);                        // not a letter file's name
  platform::DosFile live;
  // Stands in for a node still at work: its letter is old enough to be collected, but one byte far
  // beyond its contents is locked. The handle stays open across both starts, so the lock lasts.
  ASSERT_EQ(0, platform::FileOpen("answer.5", platform::FileAccess::kReadWrite, live));
  ASSERT_EQ(0, platform::FileLockRegion(live, 0x7FFFFFFF, 1));
  Type("\r");
  RunOk([] { ads::StartUpAds(); });

  // All three files go, yet only two letters are kept below: the empty one is removed without a
  // copy.
  for (const char* gone : {"answer.1", "answer.2.99999999.3", "answer.3"}) {
    EXPECT_FALSE(dir_.Exists(gone)) << gone;
  }
  for (const char* stays : {"answer.4", "answer.5", "answer.x"}) {
    EXPECT_TRUE(dir_.Exists(stays)) << stays;
  }
  std::vector<std::string> kept = KeptLetters();
  ASSERT_EQ(2u, kept.size());
  std::vector<std::string> bytes;
  bytes.reserve(kept.size());
  for (const std::string& k : kept) bytes.push_back(dir_.Read(k));
  // Directory order is not fixed. Sorted, the text beginning with "S" comes before the one
  // beginning with "T".
  std::sort(bytes.begin(), bytes.end());
  // The receiver is taken from the greeting line, so a letter without one gets no To line. Neither
  // copy has a From or Date line, unlike those kept by a running reply.
  EXPECT_EQ("Subject: A Reply To Your Ad\r\n\r\nno greeting\r\n", bytes[0]);
  EXPECT_EQ("To: JANE ROE\r\nSubject: A Reply To Your Ad\r\n\r\n" + letter, bytes[1]);
  EXPECT_EQ("", dir_.Read("zorvik.log"));  // nothing mailed, nothing logged
  EXPECT_NE(std::string::npos, ScreenLines().find("Reply to JANE ROE not delivered; kept in /"));

  // The next start has nothing more to keep: no letter is kept twice.
  Type("\r");
  RunOk([] { ads::StartUpAds(); });
  // The same two names as before: answer.4, answer.5 and answer.x were passed over again.
  EXPECT_EQ(kept, KeptLetters());
  EXPECT_TRUE(dir_.Exists("answer.5"));
  (void)platform::FileClose(live);
}

TEST_F(ReplyTest, AReplyKilledWhileItIsDeliveredIsKeptAtTheNextStart) {
  int p[2];
  ASSERT_EQ(0, pipe(p));
  // Queued before the child is started, so that the child has the keys when it begins the reply.
  Type("one\rtwo\rthree\rfour\rfive\rs");
  pid_t node = StartChild([&] {
    close(p[0]);
    // Killed as it opens the base, its letter written and not yet delivered.
    platform::FileHooksForTest().fail = [&](platform::FileOp op, const std::string& path) {
      // By the time the base is opened the letter is on disk. The byte tells the parent that this
      // point is reached, and pause holds the child there until the kill.
      if (op == platform::FileOp::kOpen && path.find("MAIL.HDR") != std::string::npos) {
        (void)!write(p[1], "x", 1);
        pause();
      }
      return 0;
    };
    ads::ReplyToAd();
  });
  // With the parent's copy of the write end closed, read returns 0 if the child dies early, and
  // the test fails instead of hanging.
  close(p[1]);
  char c;
  ASSERT_EQ(1, read(p[0], &c, 1));
  close(p[0]);
  // SIGKILL cannot be caught, so none of the reply's own clean-up runs and the letter stays behind
  // under its working name.
  ASSERT_EQ(0, kill(node, SIGKILL));
  // A death by signal is reported as 128 plus its number, here 137. Waiting also makes sure that
  // the child is gone before its file is read.
  EXPECT_EQ(128 + SIGKILL, WaitChild(node));
  const std::string letter = dir_.Read("answer.1");
  ASSERT_EQ(0u, letter.rfind("Hi JANE ROE,\r\n", 0)) << letter;

  // Just written, it is left to whoever may still be writing it.
  Type("\r");
  RunOk([] { ads::StartUpAds(); });
  EXPECT_TRUE(dir_.Exists("answer.1"));
  EXPECT_TRUE(KeptLetters().empty());

  // Moves the letter past the age limit without waiting; the same start that left it alone a
  // moment ago now has to keep it.
  std::filesystem::last_write_time(
      dir_.File("answer.1"),
      std::filesystem::file_time_type::clock::now() - std::chrono::minutes(2));
  Type("\r");
  RunOk([] { ads::StartUpAds(); });
  EXPECT_FALSE(dir_.Exists("answer.1"));
  std::vector<std::string> kept = KeptLetters();
  ASSERT_EQ(1u, kept.size());
  EXPECT_EQ("To: JANE ROE\r\nSubject: A Reply To Your Ad\r\n\r\n" + letter, dir_.Read(kept[0]));
  EXPECT_EQ("", dir_.Read("zorvik.log"));
  EXPECT_EQ("", hostbbs::CheckMessageBase("mail\\", "MAIL").fault);
  // The info block starts at offset 12 of the header file. A count of 0 shows that the interrupted
  // delivery had not added a message.
  EXPECT_EQ(0, I32In(dir_, "mail/MAIL.HDR", 12 + hostbbs::kInfoMessageCount));
}

// A reply on a full disk: a tmpfs filled up to the last few pages.
class ReplyFullDiskTest : public ReplyTest {
 protected:
  void SetUp() override {
    ReplyTest::SetUp();
    // A fatal failure or a skip in the base SetUp ends only that call, so it has to be asked for
    // here before going on to mount anything.
    if (HasFatalFailure() || IsSkipped()) return;
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small tmpfs for a full disk";
    disk_ = dir_.File("disk");
    mkdir(disk_.c_str(), 0755);
    if (mount("tmpfs", disk_.c_str(), "tmpfs", 0, "size=1m") != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << ")";
    }
    // Set as soon as the mount succeeds, so TearDown unmounts even when one of the next steps
    // fails.
    mounted_ = true;
    // The door and host files are found relative to the working directory. The host is therefore
    // reset and laid out a second time, now on the small disk.
    ASSERT_EQ(chdir(disk_.c_str()), 0);
    ResetHost();
    LayOutMailHost({});
  }
  void TearDown() override {
    if (mounted_) {
      // A file system cannot be unmounted while it is the working directory of a process, so the
      // test steps out first. The base TearDown comes last, when the mount is gone from the door's
      // directory.
      if (chdir(dir_.path().c_str()) != 0) ADD_FAILURE() << "chdir";
      EXPECT_EQ(0, umount(disk_.c_str())) << std::strerror(errno);
    }
    ReplyTest::TearDown();
  }
  // Fills the disk, then gives back `pages` pages of 4 KB.
  void FillLeaving(int pages) {
    const std::string filler = disk_ + "/filler";
    int fd = open(filler.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    std::string block(4096, 'f');
    off_t size = 0;
    // Counts only whole blocks, and stops at the first write that falls short. If 200 blocks fit
    // and one page is asked for, the filler is cut to 199 blocks. O_TRUNC above lets a second call
    // start over with the same file.
    while (write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size())) {
      size += static_cast<off_t>(block.size());
    }
    ASSERT_EQ(0, ftruncate(fd, size - 4096 * static_cast<off_t>(pages)));
    close(fd);
  }
  // One entry per path with its size, sorted so that two lists can be compared: a file added,
  // removed or resized shows up, a change of contents at equal size does not.
  std::vector<std::string> Names() {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(disk_)) {
      out.push_back(e.path().string().substr(disk_.size()) + " " +
                    std::to_string(e.is_regular_file() ? e.file_size() : 0));
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string disk_;
  bool mounted_ = false;
};

TEST_F(ReplyFullDiskTest, TheLetterIsKeptWholeInOnePlaceOrSaidNotToBe) {
  // Room for the letter, none for the base to grow or a copy of the letter.
  FillLeaving(1);
  ReplyWith("s\r");
  // The host's write error ends the program, as in the cases with failing host files.
  EXPECT_EQ(2, exit_code);
  EXPECT_TRUE(
      ScreenHas("Sorry, your reply could not be delivered.  It has been kept for the sysop."));
  // Read from the disk rather than taken from ReplyWith: with no room for a copy the letter stays
  // in answer.1, so there is no delete at which the hook could catch it.
  const std::string letter = testsupport::ReadWholeFile(disk_ + "/answer.1");
  EXPECT_EQ(0u, letter.rfind("Hi JANE ROE,\r\n", 0)) << letter;
  // The last typed line, the closing ruler and the blank line show that the letter was not cut
  // short.
  EXPECT_TRUE(EndsWith(letter, "  five\r\n  " + std::string(ads::kRuler70) + "\r\n\r\n"));
  for (const auto& e : std::filesystem::recursive_directory_iterator(disk_)) {
    const std::string n = e.path().filename().string();
    EXPECT_EQ(std::string::npos, n.find("unsent-reply-")) << n;  // no copy cut short
    // No area index cut short: there is none, or it holds its two areas.
    if (n.find(".SQX") != std::string::npos) {
      EXPECT_EQ(32u, e.file_size()) << n;
    }
  }
  EXPECT_NE(std::string::npos,
            ScreenLines().find("Reply to JANE ROE not delivered; kept in " + disk_ + "/answer.1"));

  // No room even for the letter: none is left behind, and the sysop is told.
  ASSERT_EQ(0, unlink((disk_ + "/answer.1").c_str()));
  ResetHost();
  FillLeaving(0);
  // Taken after the disk is filled, so equal lists mean that the failed letter left not even an
  // empty file.
  const std::vector<std::string> before = Names();
  testsupport::DoorHarness::ClearScreen();
  ReplyWith("s");
  // 101 is the disk write error, now met while writing the letter itself and not in the host's
  // base.
  EXPECT_EQ(101, exit_code);
  EXPECT_EQ(before, Names());
  EXPECT_EQ("Reply to JANE ROE could not be written; not kept", doorkit::LastSysopLine());
}

}  // namespace
}  // namespace adstest
