// Remote callers end to end: the built door with its COM port served by a socketpair
// (fd:3 or telnet:3) or by its own standard input and output (a pty), the test acting as
// the caller. The caller's byte stream, rendered by tmux, must show what the door's own
// screen shows.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "ads/ad_record.h"
#include "e2e/door_test.h"
#include "e2e/remote_door.h"
#include "platform/bytes.h"
#include "platform/cp437.h"
#include "support/enter_forms.h"
#include "support/tmux.h"

namespace {

using namespace e2e;

const char kDorinfo[] =
    "REMOTE BBS\r\nSYSOP\r\nNAME\r\nCOM1\r\n2400 BAUD,N,8,1\r\n0\r\nDORA\r\nCALLER\r\n"
    "SPRINGFIELD\r\n1\r\n50\r\n45\r\n-1\r\n";

std::string Words(int n) {
  std::string text;
  for (int i = 1; i <= n; ++i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "word%03d", i);
    text += buf;
    if (i < n) text += " ";
  }
  return text;
}

class RemoteSession : public ::testing::TestWithParam<Setup> {
 protected:
  void SetUp() override {
    if (!testsupport::TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  }
};

TEST_P(RemoteSession, WelcomePostReadAndQuit) {
  RemoteDoor door(GetParam());
  const std::string sale_before = ReadWholeFile(door.dir().File("For_Sale.DAT"));
  ASSERT_TRUE(door.WaitCaller("Enter an Option: ")) << door.Seen();
  ASSERT_TRUE(door.WaitScreen("Enter an Option:"));
  EXPECT_TRUE(DumpHas(door.Screen(), "to..."));
  EXPECT_TRUE(DumpHas(door.Screen(), "[HOME] For Help"));
  EXPECT_EQ(WithoutAnsi(door.Seen()).find("[HOME] For Help"), std::string::npos)
      << "the status line is the sysop's alone";
  door.ExpectBothEndsAlike();

  ASSERT_TRUE(door.Step("p", "In which area would you like to post your ad?"));
  door.ExpectBothEndsAlike();
  ASSERT_TRUE(door.Step("1", "Do you wish to remain anonymous? [Y or N]: "));
  ASSERT_TRUE(door.Step("n", "HEADING: "));
  ASSERT_TRUE(door.Step("Remote bicycle\r", "Line 1: "));
  // Each line ended by Enter: a word wrap moves the caller's cursor back over the
  // unfinished word with plain backspaces, which the caller's terminal does not erase.
  for (int k = 1; k <= 4; ++k) {
    ASSERT_TRUE(door.Step("line " + std::to_string(k) + " " + Words(k) + "\r",
                          "Line " + std::to_string(k + 1) + ": "));
  }
  ASSERT_TRUE(door.Step("the last line\r", "Do you wish to save or abort this ad? [S or A]: "));
  door.ExpectBothEndsAlike();
  ASSERT_TRUE(door.Step("s", "In which area would you like to post your ad?"));
  std::string sale = ReadWholeFile(door.dir().File("For_Sale.DAT"));
  ASSERT_EQ(sale.size(), sale_before.size() + 422);
  EXPECT_NE(sale.find("Remote bicycle"), std::string::npos);

  ASSERT_TRUE(door.Step("q", "Enter an Option: "));
  ASSERT_TRUE(door.Step("r", "In which area would you like to view the ads?"));
  ASSERT_TRUE(door.Step("1", "Enter number or Q to quit: "));
  int number = static_cast<int>(sale.size() / 422);
  ASSERT_TRUE(door.Step(std::to_string(number) + "\r", "[R]eply, [N]ext, [P]revious or [Q]uit: "));
  EXPECT_TRUE(DumpHas(door.Screen(), "Remote bicycle"));
  EXPECT_TRUE(DumpHas(door.Screen(), "word001"));
  door.ExpectBothEndsAlike();
  ASSERT_TRUE(door.Step("q", "In which area would you like to view the ads?"));
  ASSERT_TRUE(door.Step("q", "Enter an Option: "));
  door.Type("q");
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_TRUE(door.WaitCaller("Returning to Remote BBS"));
  EXPECT_FALSE(door.dir().Exists("lock.rec"));
  if (GetParam().line == LineKind::kTelnet) {
    // The door offered character mode and refused the client's window-size offer.
    EXPECT_EQ(door.RawSeen().rfind("\xff\xfb\x01\xff\xfb\x03", 0), 0u);
    EXPECT_NE(door.RawSeen().find("\xff\xfe\x1f"), std::string::npos);
  }
}

// Every Enter that terminal programs send (CR, CR LF, CR NUL, a lone LF) is one Enter
// on every kind of line; Backspace as DEL erases at both ends; an arrow key is no text.
TEST_P(RemoteSession, EnterFormsDelAndArrowKeys) {
  RemoteDoor door(GetParam());
  ASSERT_TRUE(door.WaitCaller("Enter an Option: ")) << door.Seen();
  ASSERT_TRUE(door.WaitScreen("Enter an Option:"));
  for (const auto& form : testsupport::kEnterForms) {
    SCOPED_TRACE(form.name);
    const std::string& e = form.enter;
    const std::string sale_before = ReadWholeFile(door.dir().File("For_Sale.DAT"));
    ASSERT_TRUE(door.Step("p", "In which area would you like to post your ad?"));
    ASSERT_TRUE(door.Step("1", "Do you wish to remain anonymous? [Y or N]: "));
    ASSERT_TRUE(door.Step("n", "HEADING: "));
    size_t before = door.Seen().size();
    ASSERT_TRUE(door.Step("Bike for salex\x7f\x1b[D" + e, "Line 1: ", true));
    EXPECT_NE(door.Seen().find("x\b \b", before), std::string::npos)
        << "the caller's terminal is told to erase";
    if (testsupport::TmuxAvailable()) door.ExpectBothEndsAlike();
    ASSERT_TRUE(door.Step("red\x1bOA, hardly used" + e, "Line 2: ", true));
    ASSERT_TRUE(door.Step("call 555" + e, "Line 3: ", true));
    ASSERT_TRUE(door.Step(e, "Line 4: ", true));
    ASSERT_TRUE(door.Step("x\x7f" + e, "Line 5: ", true));
    ASSERT_TRUE(door.Step("end\x1b[4~" + e, "save or abort this ad?", true));
    ASSERT_TRUE(door.Step("s", "In which area would you like to post your ad?"));
    std::string sale = ReadWholeFile(door.dir().File("For_Sale.DAT"));
    ASSERT_EQ(sale.size(), sale_before.size() + ads::kAdRecordSize);
    const auto* stored = reinterpret_cast<const uint8_t*>(sale.data() + sale_before.size());
    ads::AdRecord ad;
    ad.PosterName = GetParam().drop_file == kDorinfo ? "DORA CALLER" : "Carl Caller";
    ad.PostDate = platform::GetI32(stored + ads::kPostDateOffset);
    ad.Heading = "Bike for sale";
    ad.TextLines = {"red, hardly used", "call 555", "", "", "end"};
    uint8_t expect[ads::kAdRecordSize];
    ads::EncodeAdRecord(ad, expect);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stored), ads::kAdRecordSize),
              std::string(reinterpret_cast<const char*>(expect), ads::kAdRecordSize));

    // A wrong answer, then a right one with a typo taken back: each its own answer.
    ASSERT_TRUE(door.Step("q", "Enter an Option: "));
    ASSERT_TRUE(door.Step("r", "In which area would you like to view the ads?"));
    ASSERT_TRUE(door.Step("1", "Enter number or Q to quit: "));
    before = door.Seen().size();
    ASSERT_TRUE(door.Step("x" + e, "Enter number or Q to quit: ", true));
    ASSERT_TRUE(
        door.Step("5\x7f"
                  "1" +
                      e,
                  "[R]eply, [N]ext, [P]revious or [Q]uit: ", true));
    ASSERT_TRUE(door.Step("q", "In which area would you like to view the ads?"));
    ASSERT_TRUE(door.Step("q", "Enter an Option: "));
  }
  door.Type("q");
  EXPECT_EQ(door.Wait(), 0);
}

// Accented letters and ~ typed by a CP437 caller (the bytes themselves) and by a UTF-8
// caller (their UTF-8 form) into a heading, an ad line, an edit and a reply: echoed in
// the caller's own coding, stored as the CP437 bytes, logged, and mailed.
TEST_P(RemoteSession, AccentedLettersAndTildeAreKeptEverywhere) {
  const std::string heading = "Caf\x82 ~";  // Café ~
  const std::string line1 =
      "na\x8bve \x9a"
      "ber ~";  // naïve Über ~
  const std::string edited =
      "cr\x8ame ~ \x9a"
      "ber";                                             // crème ~ Über
  const std::string reply = "Is the caf\x82 na\x8bve?";  // Is the café naïve?
  for (bool utf8 : {false, true}) {
    SCOPED_TRACE(utf8 ? "UTF-8 caller" : "CP437 caller");
    RemoteDoor door(GetParam(), {{"ZORVIK_CHARSET", utf8 ? "utf8" : "cp437"}});
    auto coded = [utf8](const std::string& cp437) {
      std::string out;
      if (!utf8) return cp437;
      platform::AppendCp437AsUtf8(cp437, out);
      return out;
    };
    ASSERT_TRUE(door.WaitCaller("Enter an Option: ")) << door.Seen();
    ASSERT_TRUE(door.WaitScreen("Enter an Option:"));
    ASSERT_TRUE(door.Step("p", "In which area would you like to post your ad?"));
    ASSERT_TRUE(door.Step("1", "Do you wish to remain anonymous? [Y or N]: "));
    ASSERT_TRUE(door.Step("n", "HEADING: "));
    ASSERT_TRUE(door.Step(coded(heading) + "\r", "Line 1: "));
    ASSERT_TRUE(door.Step(coded(line1) + "\r", "Line 2: "));
    ASSERT_TRUE(door.Step("\r\r\r", "Line 5: "));
    ASSERT_TRUE(door.Step("end\r", "save or abort this ad?"));
    EXPECT_NE(door.Seen().find(coded(heading)), std::string::npos) << "echoed as typed";
    EXPECT_NE(door.Seen().find(coded(line1)), std::string::npos);
    ASSERT_TRUE(door.Step("s", "In which area would you like to post your ad?"));
    std::string sale = ReadWholeFile(door.dir().File("For_Sale.DAT"));
    const int number = static_cast<int>(sale.size() / ads::kAdRecordSize);
    ads::AdRecord ad = ads::DecodeAdRecord(reinterpret_cast<const uint8_t*>(sale.data()) +
                                           sale.size() - ads::kAdRecordSize);
    EXPECT_EQ(ad.Heading, heading);
    EXPECT_EQ(ad.TextLines[0], line1);
    EXPECT_NE(ReadWholeFile(door.dir().File("zorvik.log")).find("\r\n  " + line1 + "\r\n"),
              std::string::npos);

    // The edit of line 2.
    ASSERT_TRUE(door.Step("q", "Enter an Option: "));
    ASSERT_TRUE(door.Step("e", "In which area did you post the ad you would like to edit?"));
    ASSERT_TRUE(door.Step("1", "Number of ad or <Enter> to quit: "));
    ASSERT_TRUE(door.Step(std::to_string(number) + "\r", "[E or D]: "));
    ASSERT_TRUE(door.Step("e", "Entry to edit or Q to quit: "));
    ASSERT_TRUE(door.Step("2", "Please key your new line"));
    size_t before = door.Seen().size();
    ASSERT_TRUE(door.Step(coded(edited) + "\r", "Entry to edit or Q to quit: "));
    EXPECT_NE(door.Seen().find(coded(edited), before), std::string::npos);
    sale = ReadWholeFile(door.dir().File("For_Sale.DAT"));
    ad = ads::DecodeAdRecord(reinterpret_cast<const uint8_t*>(sale.data()) + sale.size() -
                             ads::kAdRecordSize);
    EXPECT_EQ(ad.TextLines[1], edited);
    ASSERT_TRUE(door.Step("q", "In which area"));
    ASSERT_TRUE(door.Step("q", "Enter an Option: "));

    // The ad read back, and a reply to the first ad (JANE ROE's).
    ASSERT_TRUE(door.Step("r", "In which area would you like to view the ads?"));
    ASSERT_TRUE(door.Step("1", "Enter number or Q to quit: "));
    before = door.Seen().size();
    ASSERT_TRUE(
        door.Step(std::to_string(number) + "\r", "[R]eply, [N]ext, [P]revious or [Q]uit: "));
    EXPECT_NE(door.Seen().find(coded(line1), before), std::string::npos) << "shown back";
    EXPECT_NE(door.Seen().find(coded(edited), before), std::string::npos);
    ASSERT_TRUE(door.Step("q", "In which area would you like to view the ads?"));
    ASSERT_TRUE(door.Step("1", "Enter number or Q to quit: "));
    ASSERT_TRUE(door.Step("1\r", "[R]eply, [N]ext, [P]revious or [Q]uit: "));
    ASSERT_TRUE(door.Step("r", "Line 1: "));
    ASSERT_TRUE(door.Step(coded(reply) + "\r\r\r\r\r", "save or abort this reply?"));
    ASSERT_TRUE(door.Step("s", "[R]eply, [N]ext, [P]revious or [Q]uit: "));
    ASSERT_TRUE(door.Step("q", "In which area would you like to view the ads?"));
    ASSERT_TRUE(door.Step("q", "Enter an Option: "));
    door.Type("q");
    EXPECT_EQ(door.Wait(), 0);
    std::string listing =
        testsupport::ShellOutput(std::string(ZORVIK_TOOLS_DIR) + "/msgbase_reader '" +
                                 door.dir().File("mail") + "' MAIL; echo exit=$?");
    EXPECT_NE(listing.find("|   " + reply + "\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("exit=0"), std::string::npos);
    EXPECT_NE(ReadWholeFile(door.dir().File("zorvik.log")).find("\r\n  " + reply + "\r\n"),
              std::string::npos);
  }
}

// A word carried on to the next line leaves nothing of itself on the caller's line above.
TEST_P(RemoteSession, WordWrapLeavesNoLetterOfTheCarriedWordBehind) {
  RemoteDoor door(GetParam());
  ASSERT_TRUE(door.WaitCaller("Enter an Option: ")) << door.Seen();
  ASSERT_TRUE(door.WaitScreen("Enter an Option:"));
  ASSERT_TRUE(door.Step("p", "In which area would you like to post your ad?"));
  ASSERT_TRUE(door.Step("1", "Do you wish to remain anonymous? [Y or N]: "));
  ASSERT_TRUE(door.Step("n", "HEADING: "));
  ASSERT_TRUE(door.Step("Wrap\r", "Line 1: "));
  const std::string first = std::string(60, 'x') + " ";
  ASSERT_TRUE(door.Step(first + "abcdefghijk", "Line 2: abcdefghijk"));
  door.ExpectBothEndsAlike();
  door.Type("\r\r\r\r");
  ASSERT_TRUE(door.WaitScreen("save or abort this ad?"));
  door.Type("a");
  ASSERT_TRUE(door.WaitScreen("In which area would you like to post your ad?"));
  door.Type("qq");
  EXPECT_EQ(door.Wait(), 0);
}

const Setup kSetups[] = {
    {"DoorSysOnSocket", "GAP", "DOOR.SYS", kDoorSys, LineKind::kSocket},
    {"DorinfoOnSocket", "RBBS", "DORINFO1.DEF", kDorinfo, LineKind::kSocket},
    {"DoorSysOnStdio", "GAP", "DOOR.SYS", kDoorSys, LineKind::kStdio},
    {"DoorSysOnTelnet", "GAP", "DOOR.SYS", kDoorSys, LineKind::kTelnet},
    {"DoorSysOnDevice", "GAP", "DOOR.SYS", kDoorSys, LineKind::kDevice},
};
INSTANTIATE_TEST_SUITE_P(Lines, RemoteSession, ::testing::ValuesIn(kSetups),
                         [](const auto& info) { return std::string(info.param.name); });

class RemoteEnd : public ::testing::Test {
 protected:
  RemoteEnd() : door_({"", "GAP", "DOOR.SYS", kDoorSys, LineKind::kSocket}) {}
  void SetUp() override {
    ASSERT_TRUE(door_.WaitCaller("Enter an Option: ")) << door_.Seen();
    ASSERT_TRUE(door_.WaitScreen("Enter an Option:"));
    sale_ = ReadWholeFile(door_.dir().File("For_Sale.DAT"));
  }
  void ExpectCarrierLossEnd() {
    EXPECT_EQ(door_.Wait(), 0);
    EXPECT_TRUE(DumpHas(door_.Screen(), "Loss of Carrier Detected!  Returning to BBS!"))
        << door_.Screen();
    ExpectFilesIntact();
  }
  void ExpectFilesIntact() {
    EXPECT_EQ(ReadWholeFile(door_.dir().File("For_Sale.DAT")), sale_);
    EXPECT_FALSE(door_.dir().Exists("lock.rec"));
  }
  RemoteDoor door_;
  std::string sale_;
};

TEST_F(RemoteEnd, CarrierLossAtAKeyWait) {
  door_.HangUp();
  ExpectCarrierLossEnd();
}

TEST_F(RemoteEnd, HangingUpWhilePostingLeavesNoPartialAd) {
  ASSERT_TRUE(door_.Step("p", "In which area would you like to post your ad?"));
  ASSERT_TRUE(door_.Step("1", "Do you wish to remain anonymous? [Y or N]: "));
  ASSERT_TRUE(door_.Step("n", "HEADING: "));
  ASSERT_TRUE(door_.Step("Half an ad\r", "Line 1: "));
  ASSERT_TRUE(door_.Step("only the first wor", "first wor"));
  door_.HangUp();
  ExpectCarrierLossEnd();
}

TEST_F(RemoteEnd, SighupIsCarrierLoss) {
  kill(door_.door().pid(), SIGHUP);
  ExpectCarrierLossEnd();
}

// The sysop's terminal going away is not the caller's: the call goes on, headless.
TEST_F(RemoteEnd, SysopTerminalClosingLeavesTheCallerServed) {
  door_.door().CloseTerminal();
  door_.door().WaitFor([](const std::string&) { return false; }, 500);
  ASSERT_TRUE(door_.Step("r", "In which area would you like to view the ads?"));
  ASSERT_TRUE(door_.Step("q", "Enter an Option: "));
  door_.Type("q");
  EXPECT_EQ(door_.Wait(), 0);
  EXPECT_TRUE(door_.WaitCaller("Returning to Remote BBS"));
  EXPECT_FALSE(DumpHas(door_.Screen(), "Loss of Carrier"));
  ExpectFilesIntact();
}

TEST_F(RemoteEnd, SigtermEndsThroughTheExitSteps) {
  ASSERT_TRUE(door_.Step("p", "In which area would you like to post your ad?"));
  kill(door_.door().pid(), SIGTERM);
  EXPECT_EQ(door_.Wait(), 0);
  std::string d = door_.Screen();
  EXPECT_EQ(DumpRow(d, 24), "") << "DoorExit cleared the status rows";
  EXPECT_EQ(DumpRow(d, 25), "");
  ExpectFilesIntact();
}

// A node waiting for the ads lock (here a lock.rec of another program, which it never
// removes) ends on SIGTERM and on carrier loss through its exit steps.
class WaitingForTheAdsLock : public RemoteEnd {
 protected:
  void StartWaiting() {
    door_.dir().Write("lock.rec", "");
    ASSERT_TRUE(door_.Step("r", "In which area would you like to view the ads?"));
    door_.Type("1");  // the summary read of the category takes the lock
    door_.door().WaitFor([](const std::string&) { return false; }, 500);
    ASSERT_FALSE(DumpHas(door_.Screen(), "Enter number or Q to quit:")) << door_.Screen();
    t0_ = std::chrono::steady_clock::now();
  }
  void ExpectEndedThroughTheExitSteps() {
    EXPECT_EQ(door_.Wait(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - t0_, std::chrono::seconds(3));
    std::string d = door_.Screen();
    EXPECT_EQ(DumpRow(d, 24), "") << "DoorExit cleared the status rows";
    EXPECT_TRUE(door_.dir().Exists("lock.rec")) << "another program's lock is never removed";
    DIR* dir = opendir(door_.dir().path().c_str());
    while (dirent* e = readdir(dir)) {
      EXPECT_NE(std::string(e->d_name).rfind("lock.rec.", 0), 0u)
          << e->d_name << ": the door's own lock file was left behind";
    }
    closedir(dir);
    EXPECT_EQ(ReadWholeFile(door_.dir().File("For_Sale.DAT")), sale_);
  }
  std::chrono::steady_clock::time_point t0_;
};

TEST_F(WaitingForTheAdsLock, SigtermEndsTheWait) {
  StartWaiting();
  kill(door_.door().pid(), SIGTERM);
  ExpectEndedThroughTheExitSteps();
}

TEST_F(WaitingForTheAdsLock, CarrierLossEndsTheWait) {
  StartWaiting();
  door_.HangUp();
  ExpectEndedThroughTheExitSteps();
  EXPECT_TRUE(DumpHas(door_.Screen(), "Loss of Carrier Detected!  Returning to BBS!"))
      << door_.Screen();
}

// An XOFF from the caller holds the door's output without using the processor, XON
// lets it go on, and a hang-up while held ends the door.
TEST_F(RemoteEnd, XoffHoldsOutputWithoutSpinningAndHangUpEndsIt) {
  size_t before = door_.Seen().size();
  door_.Type("r\x13");
  door_.door().WaitFor([](const std::string&) { return false; }, 1000);
  EXPECT_EQ(door_.Seen().find("In which area", before), std::string::npos)
      << "output went on after XOFF";
  std::ifstream stat("/proc/" + std::to_string(door_.door().pid()) + "/schedstat");
  double ns0 = 0;
  stat >> ns0;
  door_.door().WaitFor([](const std::string&) { return false; }, 1000);
  std::ifstream stat2("/proc/" + std::to_string(door_.door().pid()) + "/schedstat");
  double ns1 = 0;
  stat2 >> ns1;
  EXPECT_LT(ns1 - ns0, 50e6) << "the held door used more than 5% of a core";
  door_.Type("\x11");
  ASSERT_TRUE(door_.WaitCaller("In which area would you like to view the ads?"));
  ASSERT_TRUE(door_.WaitScreen("In which area would you like to view the ads?"));
  if (testsupport::TmuxAvailable()) door_.ExpectBothEndsAlike();
  before = door_.Seen().size();
  door_.Type("1\x13");  // held again before the answer to 1 goes out
  door_.door().WaitFor([](const std::string&) { return false; }, 500);
  EXPECT_EQ(door_.Seen().find("Enter number", before), std::string::npos);
  door_.HangUp();
  EXPECT_EQ(door_.Wait(), 0);
  ExpectFilesIntact();
}

// A caller who pressed Ctrl-S and left does not keep the node from the BBS.
TEST_F(RemoteEnd, SigtermEndsADoorHeldByXoff) {
  door_.Type("r\x13");
  door_.door().WaitFor([](const std::string&) { return false; }, 500);
  auto t0 = std::chrono::steady_clock::now();
  kill(door_.door().pid(), SIGTERM);
  EXPECT_EQ(door_.Wait(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
  ExpectFilesIntact();
}

// What the caller sends never reaches the sysop's hot keys, and a hostile stream
// neither crashes nor hangs the door.
TEST_F(RemoteEnd, HostileBytesFromTheCaller) {
  // F9, F10, Alt-D as terminal sequences and as PC scan codes (0 + scan code).
  door_.Type(
      std::string("\x1b[20~\x1b[21~\x1b"
                  "d\0\x43\0\x44\0\x20",
                  17));
  door_.door().WaitFor([](const std::string&) { return false; }, 500);
  EXPECT_FALSE(DumpHas(door_.Screen(), "Chat Mode"));
  ASSERT_TRUE(door_.Step("p", "In which area would you like to post your ad?"));
  ASSERT_TRUE(door_.Step("1", "Do you wish to remain anonymous? [Y or N]: "));
  ASSERT_TRUE(door_.Step("n", "HEADING: "));
  // Into a line editor: 0xFF floods, endless escape sequences, random bytes without CR.
  std::string flood(20000, '\xff');
  for (int i = 0; i < 2000; ++i) flood += "\x1b[1;2;3;4;5;6;7;8;9;";
  uint32_t x = 12345;
  for (int i = 0; i < 20000; ++i) {
    x = x * 1103515245 + 12345;
    char c = static_cast<char>(x >> 16);
    if (c != '\r') flood.push_back(c);
  }
  std::thread typist([&] { door_.Type(flood); });
  for (int i = 0; i < 200; ++i) {
    door_.Seen();  // the caller keeps reading the echo
    door_.door().WaitFor([](const std::string&) { return false; }, 20);
  }
  typist.join();
  kill(door_.door().pid(), SIGTERM);
  for (int i = 0; i < 50; ++i) {
    door_.Seen();
    door_.door().WaitFor([](const std::string&) { return false; }, 20);
  }
  EXPECT_EQ(door_.Wait(), 0);
  // The random bytes may well have posted an ad; nothing that was there is damaged.
  std::string sale = ReadWholeFile(door_.dir().File("For_Sale.DAT"));
  EXPECT_EQ(sale.substr(0, sale_.size()), sale_);
  EXPECT_EQ(sale.size() % 422, 0u);
  EXPECT_FALSE(door_.dir().Exists("lock.rec"));
}

double CpuNs(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/schedstat");
  double ns = 0;
  stat >> ns;
  return ns;
}

// A caller on a serial device who says nothing for a while is still there; when the
// device's other side closes, the call ends as a carrier loss.
TEST(RemoteDevice, IdleLineStaysUpAndItsHangUpIsCarrierLoss) {
  RemoteDoor door({"", "GAP", "DOOR.SYS", kDoorSys, LineKind::kDevice});
  ASSERT_TRUE(door.WaitCaller("Enter an Option: ")) << door.Seen();
  ASSERT_TRUE(door.WaitScreen("Enter an Option:"));
  double ns0 = CpuNs(door.door().pid());
  auto t0 = std::chrono::steady_clock::now();
  door.door().WaitFor([](const std::string&) { return false; }, 4000);
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_LT(CpuNs(door.door().pid()) - ns0, 0.02 * secs * 1e9)
      << "the idle door used more than 2% of a core";
  ASSERT_TRUE(door.Step("r", "In which area would you like to view the ads?"));
  ASSERT_TRUE(door.Step("q", "Enter an Option: "));
  door.HangUp();
  auto t1 = std::chrono::steady_clock::now();
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - t1, std::chrono::seconds(3));
  EXPECT_TRUE(DumpHas(door.Screen(), "Loss of Carrier Detected!  Returning to BBS!"))
      << door.Screen();
  EXPECT_FALSE(door.dir().Exists("lock.rec"));
}

// A host that hands over the caller's terminal twice, as the door's standard input
// and output and again by another name: it is the same file, so the door runs
// headless and the caller's keys never reach the sysop's hot keys.
TEST(RemoteAlias, TheCallersTerminalByAnotherNameRunsHeadless) {
  struct Case {
    const char* what;
    std::string shell;  // run before the door, in its terminal
  } cases[] = {
      {"a copy of standard input as fd:3", "exec 3<&0; export ZORVIK_COM1=fd:3"},
      {"the terminal opened again by its name as fd:3",
       "exec 3<>\"$(tty)\"; export ZORVIK_COM1=fd:3"},
      {"the terminal's device path", "export ZORVIK_COM1=\"$(tty)\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    testsupport::CopyExamples(dir.path());
    WriteNode1(dir, "GAP", "Remote BBS", "DOOR.SYS", kDoorSys);
    std::string dump = dir.File("screen.txt");
    PtyProcess door({"/bin/sh", "-c", c.shell + "; exec " + ZORVIK_BIN + " door.cfg"}, dir.path(),
                    {{"ZORVIK_SCREEN_DUMP", dump}});
    auto seen = [&door](const std::string& text) {
      return door.WaitFor(
          [&](const std::string& out) { return WithoutAnsi(out).find(text) != std::string::npos; },
          kTimeoutMs);
    };
    ASSERT_TRUE(seen("Enter an Option: ")) << door.Output();
    // F9, F10, Alt-D, Home, and Ctrl-@ then C and Space, all typed by the caller.
    door.Send(
        std::string("\x1b[20~\x1b[21~\x1b"
                    "d\x1b[H\0C\0 ",
                    19));
    door.WaitFor([](const std::string&) { return false; }, 700);
    int st = 0;
    ASSERT_EQ(waitpid(door.pid(), &st, WNOHANG), 0) << "the caller's keys ended the door";
    std::string d = ReadWholeFile(dump);
    EXPECT_FALSE(DumpHas(d, "Chat Mode"));
    EXPECT_FALSE(DumpHas(d, "[F6]")) << "Home opened the sysop's help";
    door.Send("q");
    EXPECT_EQ(door.Wait(kTimeoutMs), 0);
    EXPECT_NE(WithoutAnsi(door.Output()).find("Returning to Remote BBS"), std::string::npos);
    EXPECT_EQ(door.Output().find("[HOME] For Help"), std::string::npos)
        << "the sysop's screen was drawn on the caller's terminal";
  }
}

// The names in a directory, sorted.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(RemoteEnd, PathsTypedByTheCallerAreOnlyText) {
  // The door's own files, and an empty directory beside them that a path could reach.
  mkdir(door_.dir().File("beside").c_str(), 0755);
  std::vector<std::string> before = Entries(door_.dir().path());
  ASSERT_TRUE(door_.Step("p", "In which area would you like to post your ad?"));
  ASSERT_TRUE(door_.Step("1", "Do you wish to remain anonymous? [Y or N]: "));
  ASSERT_TRUE(door_.Step("n", "HEADING: "));
  ASSERT_TRUE(door_.Step("../beside/evil\r", "Line 1: "));
  ASSERT_TRUE(door_.Step("/tmp/evil\r", "Line 2: "));
  ASSERT_TRUE(door_.Step("..\\..\\beside\\evil\r", "Line 3: "));
  ASSERT_TRUE(door_.Step("C:\\beside\\evil\r", "Line 4: "));
  ASSERT_TRUE(door_.Step("lock.rec\r", "Line 5: "));
  ASSERT_TRUE(door_.Step("date.dat\r", "save or abort this ad?"));
  ASSERT_TRUE(door_.Step("s", "Enter an Option: "));
  ASSERT_TRUE(door_.Step("q", "Ads are automatically deleted after"));
  door_.Type("q");
  EXPECT_EQ(door_.Wait(), 0);
  EXPECT_EQ(Entries(door_.dir().path()), before);
  EXPECT_TRUE(Entries(door_.dir().File("beside")).empty());
  std::string sale = ReadWholeFile(door_.dir().File("For_Sale.DAT"));
  EXPECT_EQ(sale.size(), sale_.size() + 422);
  EXPECT_NE(sale.find("../beside/evil"), std::string::npos);  // stored as the ad's text
}

}  // namespace

namespace {

// A drop file naming a port the door has no line for, and a line that leads nowhere:
// the port stays closed, nothing is sent, and the door goes back to the BBS at once.
TEST(RemoteBadLine, UnusablePortEndsTheCallAtOnce) {
  struct Case {
    const char* what;
    std::string drop_port;
    std::string line;
    std::string message;
  } cases[] = {
      {"COM7 in the drop file", "COM7:", "fd:3", "No serial port COM7 for a remote caller!"},
      {"missing device", "COM1:", "/nonexistent/ttyS0",
       "Unable to open COM1 on '/nonexistent/ttyS0'!"},
      {"not a terminal", "COM1:", "/dev/null", "Unable to open COM1 on '/dev/null'!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    testsupport::CopyExamples(dir.path());
    std::string drop = kDoorSys;
    drop.replace(0, 5, c.drop_port);
    WriteNode1(dir, "GAP", "Remote BBS", "DOOR.SYS", drop);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    auto t0 = std::chrono::steady_clock::now();
    PtyProcess door({ZORVIK_BIN, "door.cfg"}, dir.path(), {{"ZORVIK_COM1", c.line}}, 80, 25, sv[0]);
    close(sv[0]);
    EXPECT_EQ(door.Wait(kTimeoutMs), 0);
    EXPECT_NE(door.Output().find(c.message), std::string::npos) << door.Output();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    char buf[64];
    EXPECT_LE(recv(sv[1], buf, sizeof buf, MSG_DONTWAIT), 0) << "nothing reached the line";
    close(sv[1]);
    EXPECT_FALSE(dir.Exists("lock.rec"));
  }
}

}  // namespace

namespace {

// A caller whose drop file says "no graphics": a terminal that answers the RIP query
// gets ANSI colour all the same; one that stays silent gets plain text.
TEST(RemoteRip, AnsweringTheRipQuerySwitchesColourOn) {
  std::string plain_drop = kDoorSys;
  plain_drop.replace(plain_drop.find("GR\r\n"), 2, "NG");
  for (bool answers : {true, false}) {
    SCOPED_TRACE(answers ? "RIP terminal" : "plain terminal");
    RemoteDoor door({"", "GAP", "DOOR.SYS", plain_drop.c_str(), LineKind::kSocket});
    for (int i = 0; i < kTimeoutMs / 20 && door.RawSeen().find("\x1b[!") == std::string::npos;
         ++i) {
      door.door().WaitFor([](const std::string&) { return false; }, 20);
    }
    ASSERT_NE(door.RawSeen().find("\x1b[!"), std::string::npos);
    size_t after_query = door.RawSeen().size();
    if (answers) door.Type("RIPSCRIP015400\r\n");
    ASSERT_TRUE(door.WaitCaller("Enter an Option: ", after_query));
    std::string menu = door.RawSeen().substr(after_query);
    EXPECT_EQ(menu.find("\x1b[0;") != std::string::npos, answers);
    ASSERT_TRUE(door.WaitScreen("Enter an Option:"));
    EXPECT_FALSE(DumpHas(door.Screen(), "In which area")) << "the answer's R was no key";
    door.Type("q");
    EXPECT_EQ(door.Wait(), 0);
  }
}

}  // namespace
