// A new sysop's usual mistakes, made on the built door: each one gives one line that
// names the file and what is wrong with it, and the door ends before any caller prompt.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2e/door_test.h"
#include "e2e/local_door.h"

namespace {

using namespace e2e;

constexpr char kBlock[] = "\xe2\x96\xa0";  // the CP437 block, as standard error shows it

// DOOR32.SYS of a telnet caller on handle 5 at node 1, all eleven lines.
const char kDoor32[] =
    "2\r\n5\r\n115200\r\nSome BBS 1.0\r\n42\r\nJane Roe\r\nJane\r\n50\r\n60\r\n1\r\n1\r\n";
// DOOR.SYS of a caller at the local keyboard (COM0).
const char kLocalDoorSys[] =
    "COM0:\r\n0\r\n8\r\n1\r\n0\r\nY\r\nY\r\nY\r\nY\r\nJane Roe\r\nTown\r\n555\r\n555\r\npw\r\n"
    "30\r\n1\r\n01/01/94\r\n3600\r\n45\r\nGR\r\n";

struct Ran {
  int code = -1;
  std::string err;
};

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// Runs the door in `dir` with nothing on its standard input and no terminal, so
// every line for the sysop goes to standard error; `as_nobody` drops root first.
Ran RunDoor(const std::string& dir, const std::vector<std::string>& args,
            const testsupport::EnvList& env, const std::string& err_file, bool as_nobody = false) {
  std::string cmd = "cd " + Quoted(dir) + " && env -u ZORVIK_COM1 -u SLBBS";
  for (const auto& [name, value] : env) cmd += " " + name + "=" + Quoted(value);
  if (as_nobody) cmd += " setpriv --reuid=65534 --regid=65534 --clear-groups";
  cmd += " " + Quoted(ZORVIK_BIN);
  // Appended piece by piece: GCC 12 warns falsely of overlapping copies for " " + ...
  for (const std::string& a : args) {
    cmd += ' ';
    cmd += Quoted(a);
  }
  cmd += " </dev/null >/dev/null 2>" + Quoted(err_file);
  Ran r;
  int status = std::system(cmd.c_str());
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.err = ReadWholeFile(err_file);
  return r;
}

// Every file under `dir` with its bytes, but the failure log, which has the sysop's
// line as well (the tests look at it on its own).
std::map<std::string, std::string> Contents(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    if (e.path().filename() == "zorvik-errors.log") continue;
    out[e.path().string()] = e.is_regular_file() ? ReadWholeFile(e.path().string()) : "<dir>";
  }
  return out;
}

class SysopErrors : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zorvik-err-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    out_ = tmpl;
    chmod(out_.c_str(), 0777);  // the screen dump and standard error, for any user
  }
  void TearDown() override { std::filesystem::remove_all(out_); }
  std::string Err() const { return out_ + "/stderr.txt"; }
  std::string Dump() const { return out_ + "/screen.txt"; }
  std::string out_;
};

TEST_F(SysopErrors, EachMistakeGivesTheLineThatNamesIt) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> files;  // name, bytes ("" removes)
    testsupport::EnvList env;
    std::string line;  // after the block; DIR stands for the door's directory
    int code;
  } cases[] = {
      {"no argument",
       {},
       {},
       {},
       " ERROR: Config file name not specified on command line! Usage: zorvik DOOR.CFG [/L | "
       "IRQ] (zorvik --help says more)",
       0},
      {"door.cfg of one line",
       {"door.cfg"},
       {{"door.cfg", "DOOR32\r\n"}},
       {},
       " Error in configuration file 'door.cfg'! - it has no line 2 (the drop file's directory)",
       0},
      {"a BBS type that does not exist",
       {"door.cfg"},
       {{"door.cfg", "DOOR23\r\nnode1\r\nBBS\r\n\r\n0\r\n"}},
       {},
       " Error in configuration--invalid BBS type 'DOOR23'! - line 1 of 'door.cfg'; the types are "
       "DOOR32, GAP, PCB, SF, RBBS, WC, TRIBBS and WWIV",
       0},
      {"no door32.sys",
       {"door.cfg"},
       {{"door.cfg", "DOOR32\r\nDIR/node1\r\nBBS\r\n\r\n0\r\n"}},
       {},
       " ERROR: DIR/node1/door32.sys not found!",
       0},
      {"no drop-file directory",
       {"door.cfg"},
       {{"door.cfg", "DOOR32\r\nDIR/node2\r\nBBS\r\n\r\n0\r\n"}},
       {},
       " ERROR: DIR/node2/door32.sys not found! - there is no directory DIR/node2",
       0},
      {"door32.sys cut short",
       {"door.cfg"},
       {{"door.cfg", "DOOR32\r\nDIR/node1\r\nBBS\r\n\r\n0\r\n"},
        {"node1/door32.sys", std::string(kDoor32).substr(0, 52)}},
       {},
       " ERROR reading from file: DIR/node1/door32.sys! - it ends after line 8; line 9 should "
       "hold the minutes left (DOOR32.SYS has 11 lines)",
       0},
      {"a port that is not there",
       {"door.cfg"},
       {{"door.cfg", "GAP\r\nnode1\r\nBBS\r\n\r\n0\r\n"}, {"node1/DOOR.SYS", kDoorSys}},
       {{"ZORVIK_COM1", "/dev/ttyUSB9"}},
       " ERROR: Unable to open COM1 on '/dev/ttyUSB9'! - no such device",
       0},
      {"a port name of no known form",
       {"door.cfg"},
       {{"door.cfg", "GAP\r\nnode1\r\nBBS\r\n\r\n0\r\n"}, {"node1/DOOR.SYS", kDoorSys}},
       {{"ZORVIK_COM1", "bogus"}},
       " ERROR: Unable to open COM1 on 'bogus'! - not a form the door knows (a device path such "
       "as /dev/ttyS0, fd:N, telnet:N, socket:N, stdio or connect:HOST:PORT)",
       0},
      {"an empty port name",
       {"door.cfg"},
       {{"door.cfg", "GAP\r\nnode1\r\nBBS\r\n\r\n0\r\n"}, {"node1/DOOR.SYS", kDoorSys}},
       {{"ZORVIK_COM1", ""}},
       " ERROR: Unable to open COM1 on ''! - the name is empty; not a form the door knows (a "
       "device path such as /dev/ttyS0, fd:N, telnet:N, socket:N, stdio or connect:HOST:PORT)",
       0},
      {"a port nobody listens on",
       {"door.cfg"},
       {{"door.cfg", "GAP\r\nnode1\r\nBBS\r\n\r\n0\r\n"}, {"node1/DOOR.SYS", kDoorSys}},
       {{"ZORVIK_COM1", "connect:127.0.0.1:1"}},
       " ERROR: Unable to open COM1 on 'connect:127.0.0.1:1'! - connection refused",
       0},
      {"14 months",
       {"door.cfg"},
       {{"door.cfg", "GAP\r\nnode1\r\nBBS\r\n\r\n0\r\n"},
        {"node1/DOOR.SYS", kLocalDoorSys},
        {"rules.dat", "Y\r\n14\r\n1\r\nCars\r\n"}},
       {},
       "An invalid number of months for retention has been input. DIR/rules.dat line 2 holds "
       "'14'; it must be a whole number from 1 to 12.",
       0},
      {"months as a word",
       {"door.cfg"},
       {{"door.cfg", "GAP\r\nnode1\r\nBBS\r\n\r\n0\r\n"},
        {"node1/DOOR.SYS", kLocalDoorSys},
        {"rules.dat", "Y\r\ntwelve\r\n1\r\nCars\r\n"}},
       {},
       "An invalid number of months for retention has been input. DIR/rules.dat line 2 holds "
       "'twelve'; it must be a whole number from 1 to 12.",
       0},
      {"an empty rules.dat",
       {"door.cfg"},
       {{"door.cfg", "GAP\r\nnode1\r\nBBS\r\n\r\n0\r\n"},
        {"node1/DOOR.SYS", kLocalDoorSys},
        {"rules.dat", ""}},
       {},
       "An invalid number of months for retention has been input. DIR/rules.dat line 2 is "
       "missing; it must be a whole number from 1 to 12.",
       0},
      {"ten categories",
       {"door.cfg"},
       {{"door.cfg", "GAP\r\nnode1\r\nBBS\r\n\r\n0\r\n"},
        {"node1/DOOR.SYS", kLocalDoorSys},
        {"rules.dat", "Y\r\n12\r\n10\r\nCars\r\n"}},
       {},
       "An invalid number of categories has been input. DIR/rules.dat line 3 holds '10'; it "
       "must be a whole number from 1 to 9.",
       0},
      {"fewer category names than the count",
       {"door.cfg"},
       {{"door.cfg", "GAP\r\nnode1\r\nBBS\r\n\r\n0\r\n"},
        {"node1/DOOR.SYS", kLocalDoorSys},
        {"rules.dat", "Y\r\n12\r\n3\r\nA\r\nB\r\n"}},
       {},
       "DIR/rules.dat has no line 6: line 3 gives 3 categories, but the file ends after 2 of "
       "their names.",
       0},
      {"no rules.dat",
       {"door.cfg"},
       {{"door.cfg", "GAP\r\nnode1\r\nBBS\r\n\r\n0\r\n"}, {"node1/DOOR.SYS", kLocalDoorSys}},
       {},
       "rules.dat not found in DIR (the door's directory): copy " ZORVIK_EXAMPLES_DIR
       "/rules.dat there and edit it\nRuntime error 2: File not found (rules.dat)",
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::filesystem::create_directory(dir.File("node1"));
    auto with_dir = [&](std::string s) {
      for (size_t at = s.find("DIR"); at != std::string::npos; at = s.find("DIR", at)) {
        s.replace(at, 3, dir.path());
        at += dir.path().size();
      }
      return s;
    };
    for (const auto& [name, bytes] : c.files) dir.Write(name, with_dir(bytes));
    const auto before = Contents(dir.path());
    Ran r = RunDoor(dir.path(), c.args, c.env, Err());
    EXPECT_EQ(r.code, c.code);
    std::string want = with_dir(c.line) + "\n";
    if (want[0] == ' ') want = kBlock + want;
    EXPECT_EQ(r.err, want);
    EXPECT_EQ(Contents(dir.path()), before) << "nothing is written";
    const std::string first_line = want.substr(0, want.find('\n'));
    EXPECT_NE(ReadWholeFile(dir.File("zorvik-errors.log")).find(first_line), std::string::npos)
        << "the failure log has the line";
  }
}

// Installed as root, run by the BBS's user: the door stops at start-up with the line
// that says what to change, before any caller prompt, and writes nothing. A drop file
// that its user may read but not write is read.
TEST_F(SysopErrors, FilesTheDoorsUserCannotWrite) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make files another user cannot write";
  struct Case {
    const char* what;
    bool directory_writable;
    mode_t drop_file_mode;
    std::string line;  // DIR stands for the door's directory
  } cases[] = {
      {"a drop file its user may not read", true, 0600,
       " ERROR opening file:  DIR/DOOR.SYS! - not readable by user nobody (owner root, mode "
       "0600): chown nobody"},
      {"the directory", false, 0644,
       " ERROR: DIR: not writable by user nobody (owner root, mode 0755): chown nobody (and 6 "
       "more of the door's files)"},
      {"the category files", true, 0644,
       " ERROR: DIR/For_Sale.DAT: not writable by user nobody (owner root, mode 0644): chown "
       "nobody (and 5 more of the door's files)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    testsupport::CopyExamples(dir.path());
    // The drop file stays root's and read-only for the door's user: it is only read.
    dir.Write("DOOR.SYS", kLocalDoorSys);
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
      chmod(e.path().c_str(), e.is_directory() ? 0755 : 0644);
    }
    chmod(dir.path().c_str(), 0755);
    chmod(dir.File("DOOR.SYS").c_str(), c.drop_file_mode);
    if (c.directory_writable) {
      ASSERT_EQ(chown(dir.path().c_str(), 65534, 65534), 0);
    }
    const auto before = Contents(dir.path());
    Ran r = RunDoor(dir.path(), {"door.cfg"}, {{"ZORVIK_SCREEN_DUMP", Dump()}}, Err(), true);
    EXPECT_EQ(r.code, 0);
    std::string want = c.line;
    want.replace(want.find("DIR"), 3, dir.path());
    EXPECT_EQ(r.err, kBlock + want + "\n");
    const std::string screen = ReadWholeFile(Dump());
    EXPECT_EQ(screen.find("Enter an Option"), std::string::npos) << screen;
    EXPECT_NE(screen.find("ERROR"), std::string::npos) << screen;  // the same line
    EXPECT_EQ(Contents(dir.path()), before) << "nothing is written";
    std::filesystem::remove(Dump());
  }
}

// A serial device the door's user may not open: the sysop reads whose it is and how
// the user gets to it.
TEST_F(SysopErrors, ASerialDeviceTheDoorsUserMayNotOpen) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a device node";
  TempDir dir;
  const std::string device = dir.File("ttyS9");
  // The first serial port's numbers; nothing opens it here.
  if (mknod(device.c_str(), S_IFCHR | 0600, makedev(4, 64)) != 0) {
    GTEST_SKIP() << "cannot make a device node here";
  }
  chmod(device.c_str(), 0600);
  chmod(dir.path().c_str(), 0755);
  dir.Write("door.cfg", "GAP\r\n.\r\nBBS\r\n\r\n0\r\n");
  dir.Write("DOOR.SYS", kDoorSys);
  chmod(dir.File("DOOR.SYS").c_str(), 0644);
  Ran r = RunDoor(dir.path(), {"door.cfg"}, {{"ZORVIK_COM1", device}}, Err(), true);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, std::string(kBlock) + " ERROR: Unable to open COM1 on '" + device +
                       "'! - permission denied for user nobody (owner root, group root, mode "
                       "0600): chmod g+rw " +
                       device + " and add the user to group root\n");
}

// A store that fails after start-up (here an immutable data file: not even root may
// write it) ends the call, but the caller reads why before the door ends, and the ad
// typed is kept for the sysop.
TEST(WriteFailure, TheCallerIsToldAndTheAdKept) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a file immutable";
  TempDir dir;
  testsupport::CopyExamples(dir.path());
  const std::string sale = ReadWholeFile(dir.File("For_Sale.DAT"));
  LocalDoor door(dir, "John Doe");
  const std::string immutable = "chattr +i " + Quoted(dir.File("For_Sale.DAT"));
  if (std::system(immutable.c_str()) != 0) GTEST_SKIP() << "no chattr +i here";
  // Made writable again however the test ends, or the directory could not be removed.
  struct Writable {
    std::string command;
    ~Writable() { (void)!std::system(command.c_str()); }
  } writable{"chattr -i " + Quoted(dir.File("For_Sale.DAT"))};
  door.Step("p", "In which area would you like to post your ad?");
  door.Step("1", "Do you wish to remain anonymous? [Y or N]: ");
  door.Step("n", "HEADING: ");
  door.Step("Red bicycle\r", "Line 1: ");
  door.Step("A fine red bike\r\r\r\r\r", "Do you wish to save or abort this ad? [S or A]: ");
  door.Step("s", "Sorry, your ad could not be saved: it has been kept for the sysop.");
  EXPECT_EQ(door.pty().Wait(kTimeoutMs), 5);  // the run-time error's number
  EXPECT_EQ(ReadWholeFile(dir.File("For_Sale.DAT")), sale);
  std::string kept;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    if (e.path().filename().string().rfind("unsaved-ad-", 0) == 0) kept = e.path().string();
  }
  ASSERT_NE(kept, "");
  const std::string text = ReadWholeFile(kept);
  EXPECT_NE(text.find("Category: For Sale (For_Sale.DAT)\r\nPoster: John Doe\r\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Heading: Red bicycle\r\n\r\n  A fine red bike\r\n"), std::string::npos)
      << text;
}

}  // namespace
