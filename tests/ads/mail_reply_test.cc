// Delivering a reply letter into the host's mail base, on host data sets laid out by
// the builder: the message as the reader finds it, the anonymous form, and the
// screens of each failure.
#include "ads/mail_reply.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "ads/reply.h"
#include "ads_fixture.h"
#include "doorkit/door_session.h"
#include "hostbbs/base_check.h"
#include "hostbbs/host_config.h"
#include "hostbbs/host_layout.h"
#include "hostbbs/message_base.h"
#include "hostbbs/shared_file.h"
#include "hostbbs/subboards.h"
#include "hostbbs/tasker.h"
#include "hostbbs/users.h"
#include "mail_host.h"

namespace adstest {
namespace {

// What became of the letter; a failure the door cannot go on after ends it here, as
// the reply does once the letter is kept.
ads::MailOutcome Mailed(const ads::MailResult& r) {
  // The failure is looked at before the outcome, so a broken delivery cannot pass as an ordinary
  // one. Tests meet the end of the program either as the code Run returns or as a ProgramEnd they
  // catch.
  if (!r.failure.ok()) platform::EndProgram(r.failure);
  return r.outcome;
}

// Gives each test a reply from JOHN DOE to JANE ROE's ad and an empty directory. A test lays out a
// host there, writes the letter file, calls Deliver, and then looks at the base on disk, the
// screen and the lines the host layer reported.
class MailReplyLetterTest : public AdsTest {
 protected:
  void SetUp() override {
    AdsTest::SetUp();
    ResetHost();
    // The observer holds this fixture's address, so TearDown has to remove it before the fixture
    // goes away.
    hostbbs::SetHostLineObserverForTest([this](std::string_view l) { host_lines.emplace_back(l); });
    reply_.Ad = MakeAd({"JANE ROE", 19940301, "Bike"});
    ads::ReplyDraft& r = reply_.Draft;
    r.ReplyTo = "JANE ROE";
    r.ReplyFrom = "JOHN DOE";
    r.ReplyHeading = "Bike";
    r.ReplyLines = {"one", "two", "three", "four", "five"};
    // The node number is part of the letter's file name: node 3 gives answer.3, which some tests
    // name directly.
    doorkit::Session().NodeNumber = 3;
    Fresh();
  }
  // A new, empty current directory for the host data set and the letter.
  void Fresh() {
    // The old directory is released first. Assigning the new one straight away would create it
    // before the old one is destroyed, and the old one's clean-up would then run last.
    here_.reset();
    here_ = std::make_unique<testsupport::TempDir>();
    ResetHost();
    RunOk([] { doorkit::DoorClearScreen(); });
  }
  void TearDown() override {
    hostbbs::SetHostLineObserverForTest(nullptr);
    ResetHost();
    here_.reset();
    AdsTest::TearDown();
  }
  using Host = MailHost;
  // A failed ASSERT in LayOutMailHost returns from that function only; the test carries on with
  // whatever was laid out.
  void LayOutHost(const Host& h) { LayOutMailHost(h); }
  // The letter file as ReplyToAd writes it.
  void WriteLetter(bool anonymous) {
    std::string bytes;
    // The letter's lines end in CR LF. The flag chooses the wording of the letter only; the
    // sender's name on the message follows reply_.Ad.Anonymous.
    for (const std::string& l : ads::ReplyLetterLines(reply_.Draft, anonymous)) bytes += l + "\r\n";
    here_->Write(ads::ReplyLetterFileName(), bytes);
  }
  ads::MailOutcome Deliver(bool report_absence = true) {
    // Set beforehand so that a run that ends early is reported as not mailed.
    ads::MailOutcome out = ads::MailOutcome::kNotMailed;
    RunOk([&] {
      out = Mailed(ads::MailReplyLetter(reply_, ads::ReplyLetterFileName(), report_absence));
    });
    return out;
  }

  // The base as the reader lists it, with its check.
  hostbbs::BaseCheck Check() { return hostbbs::CheckMessageBase("mail\\", "MAIL"); }
  // Keeps the message text from the listing: lines that begin with the six characters "    | ",
  // with that prefix taken off. rfind at position 0 tests the beginning of the line only.
  static std::vector<std::string> TextOf(const hostbbs::BaseCheck& c) {
    std::vector<std::string> out;
    for (const std::string& l : c.listing) {
      if (l.rfind("    | ", 0) == 0) out.push_back(l.substr(6));
    }
    return out;
  }
  static bool Listed(const hostbbs::BaseCheck& c, const std::string& part) {
    for (const std::string& l : c.listing) {
      if (l.find(part) != std::string::npos) return true;
    }
    return false;
  }
  // Reads the count from the file itself, so it needs no open base; the field's offset is counted
  // from byte 12 of MAIL.HDR.
  int32_t MessageCount() {
    return I32At(here_->Read("mail/MAIL.HDR"), 12 + hostbbs::kInfoMessageCount);
  }
  static int32_t I32At(const std::string& s, size_t off) {
    // Collected low byte first in an unsigned value, so that shifting the top byte by 24 does not
    // run into a sign bit.
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
      v |= static_cast<uint32_t>(static_cast<uint8_t>(s[off + i])) << (8 * i);
    return static_cast<int32_t>(v);
  }

  ads::ReplyLetter reply_;  // the reply the letter is for
  // Collected over the whole test; Fresh does not empty it.
  std::vector<std::string> host_lines;
  std::unique_ptr<testsupport::TempDir> here_;
};

TEST_F(MailReplyLetterTest, AnOrdinaryReplyBecomesMailFromTheReplier) {
  LayOutHost({});
  WriteLetter(false);
  EXPECT_EQ(ads::MailOutcome::kMailed, Deliver());
  hostbbs::BaseCheck c = Check();
  EXPECT_EQ("", c.fault);
  EXPECT_TRUE(Listed(c, "#1 id "));
  EXPECT_TRUE(
      Listed(c, "03-07-94 from \"JOHN DOE\" to \"JANE ROE\" subject \"A Reply To Your Ad\""));
  EXPECT_EQ(ads::ReplyLetterLines(reply_.Draft, false), TextOf(c));
  // The five lines of the draft and eight lines that ReplyLetterLines adds around them.
  EXPECT_EQ(13u, TextOf(c).size());
  EXPECT_TRUE(Listed(c, "member \"JANE ROE\""));
  EXPECT_TRUE(Listed(c, "    mail: #1"));
  EXPECT_TRUE(ScreenHas("Saving Message"));
  EXPECT_TRUE(host_lines.empty());
  // The letter file is the caller's to delete; the subboard list stays open.
  EXPECT_TRUE(here_->Exists("answer.3"));
  EXPECT_TRUE(hostbbs::Subboards().lists[0].list_file.open);
  EXPECT_FALSE(hostbbs::Base().header_file.open);

  // The separate reader program is run only where it has been built; it must list the same text
  // from the base without the door's own state.
  const std::string tool = std::string(ZORVIK_TOOLS_DIR) + "/msgbase_reader";
  if (platform::FileExistsAnyAttr(tool)) {
    int status = std::system(("'" + tool + "' mail MAIL > reader.out").c_str());
    EXPECT_EQ(0, WEXITSTATUS(status));
    EXPECT_NE(std::string::npos, here_->Read("reader.out").find("    | This is my reply:\n"));
  }
}

TEST_F(MailReplyLetterTest, AnAnonymousAdIsAnsweredInTheNameOfTheSysop) {
  LayOutHost({});
  // Both settings are needed: this one makes the message come from "SYSOP", and WriteLetter(true)
  // gives the longer letter, which still names the replier.
  reply_.Ad.Anonymous = 1;
  WriteLetter(true);
  Deliver();
  hostbbs::BaseCheck c = Check();
  EXPECT_EQ("", c.fault);
  EXPECT_TRUE(Listed(c, "from \"SYSOP\" to \"JANE ROE\" subject \"A Reply To Your Ad\""));
  std::vector<std::string> text = TextOf(c);
  ASSERT_EQ(18u, text.size());
  EXPECT_EQ(ads::ReplyLetterLines(reply_.Draft, true), text);
  int named = 0;
  // Adds one for each line that holds the name, however often it appears in that line.
  for (const std::string& l : text) named += l.find("JOHN DOE") != std::string::npos;
  EXPECT_EQ(3, named);
}

TEST_F(MailReplyLetterTest, LettersAreCutTo76ColumnsAnd400Lines) {
  LayOutHost({});
  std::string bytes = std::string(100, 'w') + "\r\n";
  for (int i = 0; i < 450; ++i) bytes += "line " + std::to_string(i) + "\r\n";
  here_->Write("answer.3", bytes);
  Deliver();
  hostbbs::BaseCheck c = Check();
  EXPECT_EQ("", c.fault);
  std::vector<std::string> text = TextOf(c);
  ASSERT_EQ(400u, text.size());
  EXPECT_EQ(std::string(76, 'w'), text[0]);
  EXPECT_EQ("line 398", text.back());
}

TEST_F(MailReplyLetterTest, RepliesInTurnFollowEachOtherInTheMembersMail) {
  LayOutHost({});
  WriteLetter(false);
  Deliver();
  // The first delivery leaves answer.3 in place, so the same letter can be mailed a second time.
  Deliver();
  hostbbs::BaseCheck c = Check();
  EXPECT_EQ("", c.fault);
  EXPECT_TRUE(Listed(c, "    mail: #1 #2"));
  EXPECT_EQ(2, MessageCount());
}

// Without CONFIG.SL2 the sysop hears where the door looked and the two ways on.
TEST_F(MailReplyLetterTest, AMissingHostConfigurationSaysWhereTheDoorLooked) {
  const std::string tail =
      "; set SLBBS to the host's directory, or ZORVIK_REPLY_COMMAND to a program that delivers "
      "replies";
  for (bool slbbs : {false, true}) {
    SCOPED_TRACE(slbbs ? "SLBBS set" : "SLBBS not set");
    Fresh();
    LayOutHost({.config = false});
    WriteLetter(false);
    // This directory is never created, so SLBBS points to a place without a CONFIG.SL2 and the
    // sysop's line must name both places.
    const std::string elsewhere = here_->File("sl");
    if (slbbs) {
      setenv("SLBBS", elsewhere.c_str(), 1);
    } else {
      unsetenv("SLBBS");
    }
    EXPECT_EQ(ads::MailOutcome::kNoHostBase, Deliver(true));
    // The environment belongs to the whole process, so the setting is removed before later rounds
    // and tests can see it.
    unsetenv("SLBBS");
    EXPECT_EQ(doorkit::LastSysopLine(),
              "Could not open CONFIG File! - CONFIG.SL2 is not in the door's directory " +
                  here_->path() +
                  (slbbs ? " nor in SLBBS (" + elsewhere + ")" : ", and SLBBS is not set") + tail);
  }
}

// Host files left root's by a set-up run as root: as the BBS's user the reply is not
// mailed, and the sysop hears which file and what to do.
TEST_F(MailReplyLetterTest, HostFilesTheDoorsUserCannotWriteAreNamed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make files another user cannot write";
  const std::string fix = ": not writable by user nobody (owner root, mode 0644): chown nobody";
  struct Case {
    const char* roots;  // the one file left root's
    const char* before;
  } cases[] = {
      {"data/NODES.SL2", "Could not open CONFIG File! - "},
      {"mail/MAIL.HDR", "Reply not mailed: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.roots);
    Fresh();
    LayOutHost({});
    WriteLetter(false);
    for (const auto& e : std::filesystem::recursive_directory_iterator(here_->path())) {
      chmod(e.path().c_str(), e.is_directory() ? 0755 : 0644);
      // Everything under the directory goes to user 65534 except the one file of this case, which
      // root keeps with mode 0644: readable for the door, but not writable.
      if (e.path() != here_->File(c.roots)) {
        ASSERT_EQ(lchown(e.path().c_str(), 65534, 65534), 0);
      }
    }
    // The iterator visits what is inside the directory, not the directory itself.
    ASSERT_EQ(chown(here_->path().c_str(), 65534, 65534), 0);
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    // Giving up root cannot be undone within a process, so a child does it and sends the sysop's
    // line back through a pipe.
    pid_t child = fork();
    if (child == 0) {
      close(p[0]);
      // Starts as mailed so that a failed change of user or a ProgramEnd puts "mailed: " before
      // the line and the comparison fails.
      ads::MailOutcome out = ads::MailOutcome::kMailed;
      // The group is changed first; after setuid the process would no longer have the right to do
      // it.
      if (setgid(65534) == 0 && setuid(65534) == 0) {
        try {
          out = Mailed(ads::MailReplyLetter(reply_, ads::ReplyLetterFileName(), true));
        } catch (const platform::ProgramEnd&) {
        }
      }
      const std::string line =
          (out == ads::MailOutcome::kMailed ? "mailed: " : "") + doorkit::LastSysopLine();
      // _exit ends the child without running the destructors and exit handlers it shares with the
      // parent, so the directory the parent still reads is left alone.
      _exit(write(p[1], line.data(), line.size()) == static_cast<ssize_t>(line.size()) ? 0 : 1);
    }
    // The parent's copy of the write end must be closed, or the read loop would never see the end
    // of the data.
    close(p[1]);
    std::string line;
    char buf[512];
    for (ssize_t n; (n = read(p[0], buf, sizeof buf)) > 0;) line.append(buf, n);
    close(p[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(line, c.before + here_->File(c.roots) + fix);
    EXPECT_EQ(MessageCount(), 0);
  }
}

// Each host lacks one thing, and each is tried with absence reported and not reported. The outcome
// must be the same both times; only the sysop's lines depend on the flag.
TEST_F(MailReplyLetterTest, EachFailureHasItsScreen) {
  struct Case {
    const char* what;
    Host host;
    const char* sysop_line;   // the last line for the sysop alone, "" for none
    const char* caller_line;  // a line the caller sees too, "" for none
    bool mailed;
    ads::MailOutcome outcome;
  } cases[] = {
      {"no host configuration",
       {.config = false},
       "Could not open CONFIG File!",
       "",
       false,
       ads::MailOutcome::kNoHostBase},
      {"no user file",
       {.users = false},
       "Could not open CONFIG File!",
       "",
       false,
       ads::MailOutcome::kNoHostBase},
      {"no subboard MAIL",
       {.subboard = "SALES"},
       "Error opening subboard!",
       "Invalid Subboard.  Try again.",
       false,
       ads::MailOutcome::kNoHostBase},
      // The area found for "MAIL" is not named so, but a base MAIL opens in its directory.
      {"a subboard MAILBOX",
       {.subboard = "MAILBOX"},
       "",
       "Invalid Subboard.  Try again.",
       true,
       ads::MailOutcome::kMailed},
      {"no message base",
       {.base = false},
       "Error opening subboard!",
       "",
       false,
       ads::MailOutcome::kNoHostBase},
  };
  for (const Case& c : cases) {
    for (bool report_absence : {true, false}) {
      SCOPED_TRACE(c.what + std::string(report_absence ? "" : ", absence not reported"));
      Fresh();
      LayOutHost(c.host);
      WriteLetter(false);
      EXPECT_EQ(c.outcome, Deliver(report_absence));
      for (const char* line : {"Could not open CONFIG File!", "Error opening subboard!"}) {
        // Both sysop lines are looked for in every round, so a case also fails when it shows the
        // line that belongs to another one.
        EXPECT_EQ(report_absence && line == std::string(c.sysop_line), ScreenHas(line)) << line;
      }
      if (!report_absence) continue;
      // Lines for the sysop alone go through the sysop's channel; the caller's do not.
      if (*c.sysop_line) {
        // What follows " - " says where the door looked (HostConfigFailure's test).
        const std::string& line = doorkit::LastSysopLine();
        // "Could not open CONFIG File! - CONFIG.SL2 is ..." is compared up to " - "; a line
        // without that separator is compared whole.
        EXPECT_EQ(c.sysop_line, line.substr(0, line.find(" - ")));
      }
      EXPECT_EQ(*c.caller_line != 0, ScreenHas("Invalid Subboard.  Try again."));
      EXPECT_NE("Invalid Subboard.  Try again.", doorkit::LastSysopLine());
      // The file is looked for first because the host without a base has no header to read a count
      // from.
      EXPECT_EQ(c.mailed, here_->Exists("mail/MAIL.HDR") && MessageCount() == 1);
      // Holds for the mailed case as well as the failures: base, user file and configuration are
      // closed again after each delivery.
      EXPECT_FALSE(hostbbs::Base().header_file.open);
      EXPECT_FALSE(hostbbs::Users().user_file.open);
      EXPECT_FALSE(hostbbs::HostCfg().config_open);
    }
  }
}

TEST_F(MailReplyLetterTest, ABaseThatCannotBeLockedGetsNothing) {
  LayOutHost({.nodes = 2});
  WriteLetter(false);
  const std::string before = here_->Read("mail/MAIL.HDR");
  // The hook makes only the lock on MAIL.HDR fail; other file operations get 0 and go ahead. The
  // number it returns comes back in the host's line as "Error 33".
  platform::FileHooksForTest().fail = [](platform::FileOp op, const std::string& path) {
    return op == platform::FileOp::kLock && path.find("MAIL.HDR") != std::string::npos ? 33 : 0;
  };
  EXPECT_EQ(ads::MailOutcome::kNotMailed, Deliver());
  // The hook is global and would make the second delivery below fail too.
  platform::FileHooksForTest().fail = nullptr;
  EXPECT_EQ(std::vector<std::string>{"LOCK Error 33 on file mail\\MAIL.HDR"}, host_lines);
  EXPECT_EQ(before, here_->Read("mail/MAIL.HDR"));
  // Nothing was added to the text file: it is still the 12 bytes of an empty base.
  EXPECT_EQ(0u, here_->Read("mail/MAIL.MSG").size() - 12);
  EXPECT_FALSE(ScreenHas("Saving Message"));
  // The next reply, with the lock to be had, is mailed.
  Deliver();
  EXPECT_EQ("", Check().fault);
  EXPECT_EQ(1, MessageCount());
}

TEST_F(MailReplyLetterTest, AWriteThatFailsEndsTheProgramWithCode2) {
  LayOutHost({});
  WriteLetter(false);
  platform::FileHooksForTest().fail = [](platform::FileOp op, const std::string& path) {
    return op == platform::FileOp::kWrite && path.find("MAIL.HDR") != std::string::npos ? 29 : 0;
  };
  // Uses Run and not Deliver, because the program is meant to end here and the exit code is what
  // is tested.
  EXPECT_EQ(2, Run([this] { Mailed(ads::MailReplyLetter(reply_, ads::ReplyLetterFileName())); }));
  platform::FileHooksForTest().fail = nullptr;
  ASSERT_FALSE(host_lines.empty());
  EXPECT_EQ("WRITE Error 29 on file mail\\MAIL.HDR", host_lines.back());
  // The failed delivery can leave the base open, so it is closed before the check reads the files.
  hostbbs::CloseBase();
  const std::string fault = Check().fault;
  // The text may already be on disk when the header write fails. A message that is in no chain is
  // therefore accepted, while any other fault is not, and the count must still be 0.
  EXPECT_TRUE(fault.empty() || fault.find("in no chain") != std::string::npos) << fault;
  EXPECT_EQ(0, MessageCount());
}

}  // namespace
}  // namespace adstest
