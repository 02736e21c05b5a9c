// zorvik-ads, the built program, on real door directories: every command, its exit
// codes and messages, its waits for a node's lock (and SIGTERM during one), and the
// exports read back by Python's json and csv modules.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ads/ads_fixture.h"
#include "ads/ads_lock.h"
#include "ads/echo_ads.h"
#include "ads/echo_entries.h"
#include "ads/echo_import.h"
#include "ads/echo_message.h"
#include "ads/echo_outbound.h"
#include "ads/echo_reply.h"
#include "ads/mail_host.h"
#include "ads/multi_process.h"
#include "e2e/ads_command_fixture.h"
#include "hostbbs/base_check.h"
#include "support/door_harness.h"

namespace {

using adstest::AdsBytes;
using adstest::AdSpec;
using adstest::Headings;
using e2etest::AdsCommand;
using e2etest::Ran;

// Runs the built program on a sample door in a temporary directory and compares exit code, output
// and the files left behind. GoogleTest makes a new fixture object for each test, so a removal or
// a changed date.dat in one test never reaches the next. Tests that only need the result go
// through Run; those that must act while the command is still waiting start it themselves and
// collect it later. The program's output is caught in files outside the door directory, so the
// checks for left-over files see only what the program itself left there.
class AdsCommandTest : public ::testing::Test {
 protected:
  void SetUp() override { e2etest::WriteSampleDoor(dir_); }
  // Blocks until the program has ended, so the files in dir_ can be read as soon as it returns.
  Ran Run(const std::vector<std::string>& args) { return AdsCommand(dir_, args); }
  testsupport::TempDir dir_;
};

TEST_F(AdsCommandTest, ListsShowsAndNamesCategoriesByNumberOrName) {
  Ran all = Run({"list"});
  EXPECT_EQ(all.code, 0) << all.err;
  // The data files hold CP437 and the program prints UTF-8: byte 81 comes out as C3 BC, 94 as C3
  // B6 and CD as E2 95 90. The date 20261399 has a month 13, so it is shown as the bare number
  // instead of in the dashed form.
  EXPECT_EQ(all.out,
            "1\t1\t2026-12-01\tJANE ROE\tMountain bike\n"
            "1\t2\t2026-12-05\t(anonymous)\tSofa <b>&amp;</b> chair\n"
            "2\t1\t2026-11-30\tJ\xC3\xBCRGEN\tM\xC3\xB6"
            "bel \xE2\x95\x90 Tisch\n"
            "2\t2\t20261399\tNOBODY\tBad date\n");
  EXPECT_EQ(all.err, "");
  // The same category by number, by name in any case, and by a name whose blanks
  // at the ends are left out.
  for (const char* name : {"2",
                           "  m\xC3\xB6"
                           "BEL",
                           "M\xC3\xB6"
                           "bel"}) {
    SCOPED_TRACE(name);
    Ran one = Run({"list", name});
    EXPECT_EQ(one.code, 0) << one.err;
    // A search backwards from position 0 can match only at the very start, so a result of 0 means
    // "begins with".
    EXPECT_EQ(one.out.rfind("2\t1\t2026-11-30\t", 0), 0u) << one.out;
    EXPECT_EQ(one.out.find("\n1\t"), std::string::npos) << one.out;
  }
  // Wanted.DAT is an empty file: a category without ads is a success with no output, not an error.
  Ran empty = Run({"list", "wanted"});
  EXPECT_EQ(empty.code, 0);
  EXPECT_EQ(empty.out, "");

  Ran show = Run({"show", "for sale", "2"});
  EXPECT_EQ(show.code, 0) << show.err;
  // Unlike the list, this names the poster of an anonymous ad. The ESC byte stored in the last
  // line must come out as the arrow U+2190, so the ad cannot send a control sequence to the
  // sysop's screen. The empty third line and the blanks around the fourth are kept.
  EXPECT_EQ(show.out,
            "Category:  1 (For Sale)\nAd number: 2\nPosted by: SAM SPADE (anonymously)\n"
            "Posted on: 2026-12-05\nHeading:   Sofa <b>&amp;</b> chair\n"
            "=========|=========|=========|=========|=========|=========|=========|\n"
            "<script>alert(1)</script>\n\"quoted\", with commas\n\n  blanks at both ends  \n"
            "\xE2\x86\x90[2J escape\n"
            "=========|=========|=========|=========|=========|=========|=========|\n");
}

TEST_F(AdsCommandTest, BadUsageAndMissingAdsExitWith1AndFileErrorsWith2) {
  // Exit code 1 stands for a request that makes no sense or names something the door does not
  // have; 2 stands for a directory that cannot be entered.
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* err;  // a piece of standard error
  } cases[] = {
      {{}, 1, "no command given"},
      {{"frobnicate"}, 1, "unknown command frobnicate"},
      {{"show", "1"}, 1, "wrong number of operands for show"},
      {{"export"}, 1, "export needs one of --json and --csv"},
      {{"export", "--json", "--csv"}, 1, "export needs one of --json and --csv"},
      {{"list", "--poster", "X"}, 1, "--poster is for remove"},
      {{"list", "--bogus"}, 1, "unknown option --bogus"},
      {{"--wait", "soon", "list"}, 1, "--wait needs a number of seconds"},
      {{"list", "Cars"}, 1, "no category Cars (the categories are 1 to 3)"},
      {{"list", "4"}, 1, "no category 4"},
      {{"show", "1", "3"}, 1, "category 1 (For Sale) has no ad 3"},
      {{"show", "1", "0"}, 1, "no ad number 0"},
      {{"show", "1", "x"}, 1, "no ad number x"},
      {{"remove", "wanted", "1"}, 1, "category 3 (Wanted) has no ad 1"},
      {{"-d", "/nonexistent/door", "list"}, 2, "cannot enter the door directory /nonexistent/door"},
  };
  // The table includes a remove that fails, so the data file is compared with this copy once all
  // the cases have run.
  const std::string before = dir_.Read("For_Sale.DAT");
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    Ran r = Run(c.args);
    EXPECT_EQ(r.code, c.code);
    // Only a piece is looked for, which leaves the rest of the message free to change.
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(dir_.Read("For_Sale.DAT"), before);
  // No failed command may leave the lock behind, or the door's nodes would wait for it.
  EXPECT_FALSE(dir_.Exists("lock.rec"));
}

TEST_F(AdsCommandTest, ADoorDirectoryThatCannotBeUsedExitsWith2) {
  struct Case {
    const char* rules;  // nullptr: no rules.dat
    const char* err;
  } cases[] = {
      {nullptr, "Runtime error 2: File not found (rules.dat)"},
      {"Y\r\n13\r\n1\r\nX\r\n", "An invalid number of months for retention has been input."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    // A new empty directory for each case, because SetUp has already put a valid rules.dat into
    // dir_. The second line of rules.dat is the retention in months: the sample door has 2 there,
    // the bad case 13.
    testsupport::TempDir other;
    if (c.rules != nullptr) other.Write("rules.dat", c.rules);
    Ran r = AdsCommand(other, {"list"});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
}

TEST_F(AdsCommandTest, HelpAndVersion) {
  Ran help = Run({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(help.out.rfind("Usage: zorvik-ads [-d DOORDIR]", 0), 0u) << help.out;
  for (const char* word : {"list", "show", "export --json|--csv", "remove", "--poster", "expire",
                           "html OUTDIR", "--title", "--wait", "zorvik-ads(1)"}) {
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  }
  Ran version = Run({"--version"});
  EXPECT_EQ(version.code, 0);
  // Only the beginning is compared, so a new version number does not break the test.
  EXPECT_EQ(version.out.rfind("zorvik-ads (ZORVIK) ", 0), 0u) << version.out;
}

TEST_F(AdsCommandTest, ExportsReadBackByPythonHoldEveryField) {
  // The expected values, written here by hand in UTF-8.
  const std::string expected = e2etest::SampleDoorJson();
  // The files written here go into the door directory beside the data; their names are in
  // kSampleFiles, so they do not count as left-overs.
  dir_.Write("expected.json", expected);
  for (const char* format : {"--json", "--csv"}) {
    SCOPED_TRACE(format);
    Ran r = Run({"export", format});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The character after the two dashes tells the formats apart: 'j' for --json, 'c' for --csv.
    dir_.Write(std::string("export") + (format[2] == 'j' ? ".json" : ".csv"), r.out);
  }
  // Python's own parsers read the exports, so a quoting mistake in the program's writer cannot be
  // hidden by a matching mistake in a reader of ours.
  Ran py = e2etest::RunPython(
      ZORVIK_SOURCE_DIR "/tests/e2e/check_export.py",
      {dir_.File("expected.json"), dir_.File("export.json"), dir_.File("export.csv")});
  EXPECT_EQ(py.code, 0) << py.out << py.err;
  // Four is the two ads of For Sale and the two of the second category; Wanted adds none.
  EXPECT_EQ(py.out, "4 ads equal in JSON and CSV\n") << py.err;

  // One category alone.
  Ran one = Run({"export", "--json", "for sale"});
  ASSERT_EQ(one.code, 0);
  EXPECT_EQ(one.out.find("\"category\":2"), std::string::npos);
  EXPECT_NE(one.out.find("\"number\":2"), std::string::npos);
}

TEST_F(AdsCommandTest, RemoveDeletesAsANodeDoesAndLogsTheSysopsDelete) {
  const std::string before = dir_.Read("For_Sale.DAT");
  // The poster given must match the ad's own. Ad 1 is JANE ROE's, so this is refused before the
  // data file or the log is touched.
  Ran wrong = Run({"remove", "1", "1", "--poster", "SAM SPADE"});
  EXPECT_EQ(wrong.code, 1);
  EXPECT_NE(wrong.err.find("was posted by JANE ROE, not SAM SPADE; nothing removed"),
            std::string::npos)
      << wrong.err;
  EXPECT_EQ(dir_.Read("For_Sale.DAT"), before);
  EXPECT_EQ(dir_.Read("zorvik.log"), "");

  Ran r = Run({"remove", "For Sale", "1", "--poster", "JANE ROE"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "Removed ad 1 of category 1 (For Sale): Mountain bike\n");
  EXPECT_EQ(Headings(dir_.Read("For_Sale.DAT")),
            std::vector<std::string>{"Sofa <b>&amp;</b> chair"});
  // The backup holds the file as it was just before the removal. The copy taken at the start still
  // serves, since the refused command changed nothing.
  EXPECT_EQ(dir_.Read("For_Sale.BAK"), before);
  const std::string log = dir_.Read("zorvik.log");
  const std::string title =
      "\r\nD " + e2etest::TodayNumber() + " SYSOP deleted an ad of JANE ROE - For Sale\r\n";
  // The log was empty until now, so the entry must begin at its first byte, with the ad's text
  // following.
  EXPECT_EQ(log.rfind(title, 0), 0u) << log;
  EXPECT_NE(log.find("\r\n  Red bike, hardly used.\r\n"), std::string::npos) << log;
  EXPECT_FALSE(dir_.Exists("lock.rec"));
  EXPECT_EQ(e2etest::FilesOtherThan(dir_, e2etest::kSampleFiles), std::vector<std::string>{});
}

// An ad this board shared with the echo area: its removal goes to the link.
TEST_F(AdsCommandTest, RemoveOfASharedAdSendsItsRemoval) {
  std::filesystem::create_directory(dir_.File("outbound"));
  dir_.Write("ads-echo.cfg",
             "Area ZORVIK.ADS\nAddress 2:250/1\nBoard Test\nLink 2:250/2\nInbound " +
                 dir_.File("in") + "\nOutbound " + dir_.File("outbound") + "\n");
  const std::string data = dir_.Read("For_Sale.DAT");
  ads::EchoAdEntry e;
  e.category = 1;
  // Decodes the record at the start of the file, which is ad 1, the mountain bike. The date and
  // checksum for the entry are taken from it, so that the entry describes exactly the ad removed
  // below.
  const ads::AdRecord ad = ads::DecodeAdRecord(reinterpret_cast<const uint8_t*>(data.data()));
  e.post_date = ad.PostDate;
  e.crc = ads::AdTextsCrc(ad);
  e.ad_id = "2:250/1 00000001";
  // The same as the Address in the configuration, which marks the ad as this board's own.
  e.origin = "2:250/1";
  uint8_t entry[ads::kEchoAdEntrySize];
  ads::EncodeEchoAdEntry(e, entry);
  dir_.Write(ads::kEchoAdsFile, std::string(reinterpret_cast<char*>(entry), sizeof entry));

  Ran r = Run({"remove", "For Sale", "1"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The packet is named after the link's address, net and node as four hex digits each: 2:250/2
  // gives 00fa and 0002.
  const ads::ReadPacket p = ads::DecodePacket(dir_.Read("outbound/00fa0002.out"));
  // Must hold before messages[0] is used below.
  ASSERT_EQ(p.messages.size(), 1u);
  ads::EchoAd sent;
  std::string error;
  ASSERT_TRUE(ads::ReadEchoAd(p.messages[0], sent, error)) << error;
  EXPECT_EQ(sent.kind, ads::EchoAdKind::kRemove);
  EXPECT_EQ(sent.ad_id, "2:250/1 00000001");
  EXPECT_EQ(sent.heading, "Mountain bike");
  // With the ad gone its entry goes too, and as it was the only one the file is left empty.
  EXPECT_EQ(dir_.Read(ads::kEchoAdsFile), "");
}

TEST_F(AdsCommandTest, ImportTakesTheAreasNewAdsFromTheInbound) {
  // Without ads-echo.cfg there is nothing to import from, which counts as a file error.
  Ran r = Run({"import"});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("ads-echo.cfg"), std::string::npos) << r.err;

  std::filesystem::create_directories(dir_.File("in"));
  std::filesystem::create_directories(dir_.File("outbound"));
  // The roles are the reverse of the removal test: here this board is 2:250/2 and the ad comes
  // from 2:250/1.
  dir_.Write("ads-echo.cfg", "Area ZORVIK.ADS\nAddress 2:250/2\nBoard B\nLink 2:250/1\nInbound " +
                                 dir_.File("in") + "\nOutbound " + dir_.File("outbound") + "\n");
  ads::EchoAd ad;
  ad.area = "ZORVIK.ADS";
  ad.msgid = ad.ad_id = "2:250/1 00000001";
  // In lower case on purpose: it must still find this door's category "Wanted".
  ad.category = "wanted";
  ad.post_date = std::stoi(e2etest::TodayNumber());
  ad.poster = "JANE ROE";
  ad.heading = "A sofa";
  ad.origin_board = "Board A";
  const ads::FtnAddress a{2, 250, 1, 0}, b{2, 250, 2, 0};
  dir_.Write("in/0a1b2c3d.pkt",
             ads::EncodePacket(ads::NewPacketHeader(a, b),
                               {ads::MakeEchoMessage(ad, a, b, "01 Jan 27  10:00:00")}));
  r = Run({"import"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.rfind("Read 1 messages: 1 new ads,", 0), 0u) << r.out;
  EXPECT_EQ(Headings(dir_.Read("Wanted.DAT")), std::vector<std::string>{"A sofa"});
  // A packet that has been read is deleted, so the next import does not take it again.
  EXPECT_FALSE(dir_.Exists("in/0a1b2c3d.pkt"));
  EXPECT_FALSE(dir_.Exists("lock.rec"));
}

// Board A's JANE ROE posted the mountain bike; Board B's JOHN DOE answers it by netmail,
// and the import delivers the reply into the host's MAIL base.
TEST_F(AdsCommandTest, ImportDeliversTheRepliesToAdsHere) {
  const std::filesystem::path was = std::filesystem::current_path();
  // The helper is given no path and lays the base out in the current directory, so the test moves
  // into the door directory for the call and back afterwards.
  std::filesystem::current_path(dir_.path());
  adstest::LayOutMailHost({});
  std::filesystem::current_path(was);
  std::filesystem::create_directories(dir_.File("in"));
  std::filesystem::create_directories(dir_.File("outbound"));
  dir_.Write("ads-echo.cfg", "Area ZORVIK.ADS\nAddress 2:250/1\nBoard A\nLink 2:250/2\nInbound " +
                                 dir_.File("in") + "\nOutbound " + dir_.File("outbound") + "\n");
  // Repeats the first ad of For_Sale.DAT field by field, so that the entry made from it matches
  // the stored ad. The id in that entry is the one the reply names.
  const AdSpec bike{
      "JANE ROE", 20261201, "Mountain bike", 0, {"Red bike, hardly used.", "", "", "", ""}};
  dir_.Write(ads::kEchoAdsFile, adstest::EchoEntryBytes(adstest::EchoEntry(
                                    1, bike, "2:250/1", "Board A", "2:250/1 0000abcd")));
  const ads::PackedMessage m = adstest::NetmailReplyFromB("2:250/1 0000abcd", "2:250/1",
                                                          {"Is it still there?", "", "", "", ""});
  dir_.Write("in/0a1b2c3d.pkt",
             ads::EncodePacket(ads::NewPacketHeader({2, 250, 2, 0}, {2, 250, 1, 0}), {m}));
  // The first import delivers the reply; the second must find nothing to do.
  for (const char* delivered :
       {"1 netmail kept, 1 replies delivered,", "0 netmail kept, 0 replies delivered,"}) {
    Ran run = Run({"import"});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.out.find(delivered), std::string::npos) << run.out;
  }
  std::filesystem::current_path(dir_.path());
  const hostbbs::BaseCheck check = hostbbs::CheckMessageBase("mail\\", "MAIL");
  std::filesystem::current_path(was);
  EXPECT_EQ(check.fault, "");
  int replies = 0;
  for (const std::string& l : check.listing) {
    // Adds 1 for each listing line that shows the reply. The total must be exactly 1 after two
    // imports, so a second delivery would be caught.
    replies += l.find("from \"JOHN DOE @ Board B\" to \"JANE ROE\"") != std::string::npos;
  }
  EXPECT_EQ(replies, 1);
  EXPECT_FALSE(dir_.Exists(ads::kNetmailInFile));
}

TEST_F(AdsCommandTest, ExpireRunsTheMaintenanceNowAndMarksTheDay) {
  // Retention 2 months: an ad of 14 months ago goes, one of this month stays.
  const int32_t today = std::stoi(e2etest::TodayNumber());
  // The first day of the same month two years back: 20261215 gives 20240000 + 1200 + 1 = 20241201,
  // far beyond the retention. The new ad's date is the first of this month, 20261201 in the same
  // example.
  const int32_t old = (today / 10000 - 2) * 10000 + today / 100 % 100 * 100 + 1;
  dir_.Write("For_Sale.DAT", AdsBytes({{"A", old, "Old"}, {"B", today / 100 * 100 + 1, "New"}}));
  // A day long past, so the check after the run can tell that the command wrote today's date.
  dir_.Write("date.dat", adstest::Int32Bytes(19940307));
  const std::string before = dir_.Read("For_Sale.DAT");
  Ran r = Run({"expire"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(Headings(dir_.Read("For_Sale.DAT")), std::vector<std::string>{"New"});
  EXPECT_EQ(dir_.Read("For_Sale.BAK"), before);
  EXPECT_EQ(dir_.Read("date.dat"), adstest::Int32Bytes(today));
  EXPECT_EQ(e2etest::FilesOtherThan(dir_, e2etest::kSampleFiles), std::vector<std::string>{});
}

// Another holder of the lock: a node of the door in a process of its own, or another
// program's plain lock.rec. The command waits, then does its work.
TEST_F(AdsCommandTest, WaitsWhileANodeOrAnotherProgramHoldsTheLockThenWorks) {
  for (bool node : {true, false}) {
    SCOPED_TRACE(node ? "a node" : "another program");
    // Puts both ads back, because the first round has removed ad 2.
    e2etest::SampleAds(dir_);
    // For a node, the constructor returns only after the child has reported that it has the lock,
    // so the command started next is sure to find it taken.
    e2etest::LockHolder holder(dir_, node);
    e2etest::Started cmd = e2etest::StartAdsCommand(dir_, {"remove", "1", "2"});
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    // Finished only polls and does not block, so a command that is still waiting can be told from
    // one that has ended.
    EXPECT_FALSE(cmd.Finished()) << "did not wait";
    EXPECT_EQ(Headings(dir_.Read("For_Sale.DAT")).size(), 2u);
    // Lets the node end and collects it, or deletes the plain lock.rec. Only after this can the
    // command go on.
    holder.Release();
    Ran r = cmd.Wait();
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Headings(dir_.Read("For_Sale.DAT")), std::vector<std::string>{"Mountain bike"});
    EXPECT_FALSE(dir_.Exists("lock.rec"));
  }
}

// Given up after --wait, or ended by SIGTERM while waiting: exit code 2, the reason,
// nothing changed, and nothing of the command's left in the directory.
TEST_F(AdsCommandTest, AWaitThatTimesOutOrIsTerminatedEndsCleanly) {
  for (bool term : {false, true}) {
    SCOPED_TRACE(term ? "SIGTERM" : "timeout");
    // Declared inside the loop, so its destructor frees the lock at the end of each round.
    e2etest::LockHolder holder(dir_, true);
    const std::string before = dir_.Read("For_Sale.DAT");
    e2etest::Started cmd =
        e2etest::StartAdsCommand(dir_, {"--wait", term ? "60" : "1", "remove", "1", "1"});
    if (term) {
      // Gives the program time to start and reach its wait before the signal is sent.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      EXPECT_FALSE(cmd.Finished());
      kill(cmd.pid, SIGTERM);
    }
    // Taken after the signal, so it measures only how long the command needs to stop.
    auto t0 = std::chrono::steady_clock::now();
    Ran r = cmd.Wait();
    auto waited = std::chrono::steady_clock::now() - t0;
    // Had the signal itself killed the program, Wait would report 128 + 15 = 143; a 2 shows that
    // it caught SIGTERM and ended by its own exit.
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find(term ? "stopped by a signal"
                              : "gave up after 1 s: lock.rec is still held by another node"),
              std::string::npos)
        << r.err;
    if (term) {
      EXPECT_LT(waited, std::chrono::seconds(5));
    }
    EXPECT_EQ(dir_.Read("For_Sale.DAT"), before);
    EXPECT_TRUE(dir_.Exists("lock.rec"));  // still the node's
    // The holder's own private file is the only lock file besides lock.rec.
    std::vector<std::string> extra = e2etest::FilesOtherThan(dir_, e2etest::kSampleFiles);
    EXPECT_EQ(extra.size(), 1u);
    for (const std::string& f : extra) {
      char prefix[48];
      // The private file carries the holder's process id in hex: process 4660 gives a name
      // beginning "lock.rec.1234.". The part after the last dot is left open.
      std::snprintf(prefix, sizeof prefix, "lock.rec.%x.", static_cast<unsigned>(holder.Pid()));
      EXPECT_EQ(f.rfind(prefix, 0), 0u) << f;
    }
  }
}

}  // namespace
