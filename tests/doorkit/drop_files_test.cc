#include "doorkit/drop_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "doorkit/console.h"
#include "doorkit/door_session.h"
#include "doorkit/local_screen.h"
#include "platform/dos_file.h"
#include "platform/program_end.h"
#include "platform/serial_line.h"
#include "platform/video.h"
#include "support/door_harness.h"
#include "support/layer_test.h"

namespace {

using doorkit::Session;
using Reader = void (*)();
using Lines = std::vector<std::string>;

// The session fields a drop file can set, at their start values.
struct Fields {
  std::string UserName{};
  std::string UserCity{};
  std::string UserPhone{};
  std::string UserAlias{};
  bool AnsiGraphics = true;
  int SecurityLevel = 0;
  int32_t BaudRate = 0;
  int MinutesLeft = 60;
  bool ErrorCorrecting = false;
  int NodeNumber = 1;
  int ComPort = 0;
};

void ExpectSession(const Fields& want) {
  const doorkit::DoorSession& s = Session();
  EXPECT_EQ(s.UserName, want.UserName);
  EXPECT_EQ(s.UserCity, want.UserCity);
  EXPECT_EQ(s.UserPhone, want.UserPhone);
  EXPECT_EQ(s.UserAlias, want.UserAlias);
  EXPECT_EQ(s.AnsiGraphics, want.AnsiGraphics);
  EXPECT_EQ(s.SecurityLevel, want.SecurityLevel);
  EXPECT_EQ(s.BaudRate, want.BaudRate);
  EXPECT_EQ(s.MinutesLeft, want.MinutesLeft);
  EXPECT_EQ(s.ErrorCorrecting, want.ErrorCorrecting);
  EXPECT_EQ(s.NodeNumber, want.NodeNumber);
  EXPECT_EQ(s.ComPort, want.ComPort);
}

// A file's lines, written out one per source line.
Lines Split(std::string_view text) {
  Lines lines;
  size_t start = 0;
  for (size_t nl = text.find('\n'); nl != std::string_view::npos; nl = text.find('\n', start)) {
    lines.emplace_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

std::string Join(const Lines& lines, std::string_view eol) {
  std::string out;
  for (const auto& l : lines) {
    out += l;
    out += eol;
  }
  return out;
}
std::string CrLf(const Lines& lines) { return Join(lines, "\r\n"); }
std::string Lf(const Lines& lines) { return Join(lines, "\n"); }
// LF, CR LF and CR in turn, as a file edited by several programs ends up.
std::string Mixed(const Lines& lines) {
  static const char* const kEnds[] = {"\n", "\r\n", "\r"};
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) out += lines[i] + kEnds[i % 3];
  return out;
}

// `base` with some lines (numbered from 1) replaced.
Lines With(Lines base, const std::map<int, std::string>& changes) {
  for (const auto& [n, text] : changes) {
    if (static_cast<size_t>(n) > base.size()) base.resize(n);
    base[n - 1] = text;
  }
  return base;
}
// The first n lines of `base`; empty lines are added when it has fewer.
Lines First(Lines base, size_t n) {
  base.resize(n);
  return base;
}

std::string Upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}
std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// Makes the n-th call of `op` fail with `code` (DOS access denied by default).
void FailNth(platform::FileOp op, int n, int code = 5) {
  auto count = std::make_shared<int>(0);
  platform::FileHooksForTest().fail = [=](platform::FileOp o, const std::string&) {
    if (o != op) return 0;
    return ++*count == n ? code : 0;
  };
}

// A drop file's bytes, and the session fields it must leave.
struct ReadCase {
  const char* name;
  std::string file;
  Fields want;
};

class DropFilesTest : public testsupport::DoorkitTest {
 protected:
  void SetUp() override { NewSession(); }
  // A fresh session whose drop files are in the test's directory.
  void NewSession() {
    doorkit::ResetForTests();
    Session().DropFileDir = dir_.path() + "\\";
  }

  void Write(std::string_view name, std::string_view bytes) { dir_.Write(name, bytes); }

  // The directory as the messages show it: where it is on this system.
  std::string Dir() const { return dir_.path() + "/"; }

  // A message without what follows its " - " (the reason, where one is given).
  static std::string Head(const std::string& message) {
    return message.substr(0, message.find(" - "));
  }

  // Runs the reader: "" when it returned, else the message it ended the program with
  // (checked to be a start-up error: two bells first, exit code 0).
  static std::string Run(Reader reader) {
    try {
      reader();
      return "";
    } catch (const platform::ProgramEnd& end) {
      EXPECT_EQ(end.code, 0);
      EXPECT_EQ(end.kind, platform::EndKind::kNormal);
      const std::string& line = doorkit::LastSysopLine();
      EXPECT_EQ(line.substr(0, 2), "\x07\x07");
      return line.size() >= 2 ? line.substr(2) : "(no message)";
    }
  }

  // Writes the file, runs the reader, and checks that it returned with these fields.
  void ExpectRead(Reader reader, std::string_view name, std::string_view bytes,
                  const Fields& want) {
    NewSession();
    Write(name, bytes);
    EXPECT_EQ(Run(reader), "");
    ExpectSession(want);
  }

  // ExpectRead for each case.
  void ExpectReads(Reader reader, std::string_view name, std::span<const ReadCase> cases) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      ExpectRead(reader, name, c.file, c.want);
    }
  }

  testsupport::TempDir dir_;
};

// ---- DOOR.SYS ----

const Lines kDoorSys = Split(R"(COM1:
38400
8
2
N
Y
Y
Y
Y
JOHN Q PUBLIC
SPRINGFIELD, IL
217-555-0101
217-555-0199
SECRET
110
42
12/21/26
3540
59
GR
23
N
1,2,3,4,5,6,7
7
12/31/99
5
Y
0
0
0
99999
12/20/26
C:\BBS\FILES\
C:\BBS\
SYSOP
Johnny
00:05
Y
Y
Y
14
999999
12/21/26
10:00
10:05
32768
0
0
0
Some comment
0
100
)");

const Fields kDoorSysFields = {.UserName = "JOHN Q PUBLIC",
                               .UserCity = "SPRINGFIELD, IL",
                               .UserPhone = "217-555-0101",
                               .UserAlias = "Johnny",
                               .AnsiGraphics = true,
                               .SecurityLevel = 110,
                               .BaudRate = 38400,
                               .MinutesLeft = 59,
                               .ErrorCorrecting = true,
                               .NodeNumber = 2,
                               .ComPort = 1};

template <typename F>
Fields Changed(Fields f, F change) {
  change(f);
  return f;
}

TEST_F(DropFilesTest, DoorSysLines) {
  const Fields local = Changed(kDoorSysFields, [](Fields& f) {
    f.ComPort = 0;
    f.BaudRate = 0;
  });
  const ReadCase cases[] = {
      {"52 lines, CR LF", CrLf(kDoorSys), kDoorSysFields},
      {"LF only", Lf(kDoorSys), kDoorSysFields},
      {"line ends mixed", Mixed(kDoorSys), kDoorSysFields},
      {"COM0: leaves the speed unread", CrLf(With(kDoorSys, {{1, "COM0:"}, {2, "garbage"}})),
       local},
      {"COM0: skips an empty speed line as a line", CrLf(With(kDoorSys, {{1, "COM0:"}, {2, ""}})),
       local},
      {"COM2: with its speed", CrLf(With(kDoorSys, {{1, "COM2:"}, {2, "19200"}})),
       Changed(kDoorSysFields,
               [](Fields& f) {
                 f.ComPort = 2;
                 f.BaudRate = 19200;
               })},
      {"COM name too short", CrLf(With(kDoorSys, {{1, "COM"}})), local},
      {"COM name without a digit", CrLf(With(kDoorSys, {{1, "COMX:"}})), local},
      {"gr in lower case", CrLf(With(kDoorSys, {{20, "gr"}})),
       Changed(kDoorSysFields, [](Fields& f) { f.AnsiGraphics = false; })},
      {"NG", CrLf(With(kDoorSys, {{20, "NG"}})),
       Changed(kDoorSysFields, [](Fields& f) { f.AnsiGraphics = false; })},
      {"no error correction", CrLf(With(kDoorSys, {{38, "N"}})),
       Changed(kDoorSysFields, [](Fields& f) { f.ErrorCorrecting = false; })},
      {"blanks, a tab and hex before a number", CrLf(With(kDoorSys, {{15, " \t$6E"}})),
       kDoorSysFields},
      {"16-bit fields keep the low 16 bits", CrLf(With(kDoorSys, {{4, "65539"}, {15, "-1"}})),
       Changed(kDoorSysFields,
               [](Fields& f) {
                 f.NodeNumber = 3;
                 f.SecurityLevel = -1;
               })},
      {"a name of 300 bytes is cut", CrLf(With(kDoorSys, {{10, std::string(300, 'N')}})),
       Changed(kDoorSysFields, [](Fields& f) { f.UserName = std::string(255, 'N'); })},
      {"only 20 lines", CrLf(First(kDoorSys, 20)),
       Changed(kDoorSysFields,
               [](Fields& f) {
                 f.UserAlias = "";
                 f.ErrorCorrecting = false;
               })},
      {"ends before the minutes line", CrLf(First(kDoorSys, 18)),
       Changed(kDoorSysFields,
               [](Fields& f) {
                 f.MinutesLeft = 0;
                 f.AnsiGraphics = false;
                 f.UserAlias = "";
                 f.ErrorCorrecting = false;
               })},
      {"a Ctrl-Z ends the file", CrLf(First(kDoorSys, 11)) + "217\x1a" + CrLf(kDoorSys),
       Changed(kDoorSysFields,
               [](Fields& f) {
                 f.UserPhone = "217";
                 f.SecurityLevel = 0;
                 f.MinutesLeft = 0;
                 f.AnsiGraphics = false;
                 f.UserAlias = "";
                 f.ErrorCorrecting = false;
               })},
      // As a Linux BBS writes it for a caller at the console: the short 31-line form
      // padded with empty lines, COM0 without a colon, 7E (7-bit) graphics.
      {"Linux BBS, local: 31 lines padded, COM0, 7E",
       Lf(First(With(First(kDoorSys, 31), {{1, "COM0"}, {2, "0"}, {20, "7E"}}), 52)),
       Changed(kDoorSysFields,
               [](Fields& f) {
                 f.ComPort = 0;
                 f.BaudRate = 0;
                 f.AnsiGraphics = false;
                 f.UserAlias = "";
                 f.ErrorCorrecting = false;
               })},
      {"Linux BBS, remote: 31 lines padded, COM1, GR",
       Lf(First(With(First(kDoorSys, 31), {{1, "COM1"}, {2, "115200"}}), 52)),
       Changed(kDoorSysFields,
               [](Fields& f) {
                 f.BaudRate = 115200;
                 f.UserAlias = "";
                 f.ErrorCorrecting = false;
               })},
  };
  ExpectReads(doorkit::ReadDoorSys, "DOOR.SYS", cases);
}

// ---- DORINFO1.DEF ----

const Lines kDorinfo = Split(R"(MY LINUX BBS
JOHN
SYSOP
COM1
38400 BAUD,N,8,1
0
JOHN
PUBLIC
SPRINGFIELD, IL
1
110
59
-1
)");

const Fields kDorinfoFields = {.UserName = "JOHN PUBLIC",
                               .UserCity = "SPRINGFIELD, IL",
                               .UserAlias = "JOHN PUBLIC",
                               .AnsiGraphics = true,
                               .SecurityLevel = 110,
                               .BaudRate = 38400,
                               .MinutesLeft = 59,
                               .ComPort = 1};

TEST_F(DropFilesTest, DorinfoLines) {
  const ReadCase cases[] = {
      {"38400 BAUD,N,8,1, CR LF", CrLf(kDorinfo), kDorinfoFields},
      {"LF only", Lf(kDorinfo), kDorinfoFields},
      {"local: COM0 and 0 BAUD,N,8,1", Lf(With(kDorinfo, {{4, "COM0"}, {5, "0 BAUD,N,8,1"}})),
       Changed(kDorinfoFields,
               [](Fields& f) {
                 f.ComPort = 0;
                 f.BaudRate = 0;
               })},
      {"speed alone", Lf(With(kDorinfo, {{5, "57600"}})),
       Changed(kDorinfoFields, [](Fields& f) { f.BaudRate = 57600; })},
      {"COM2:", Lf(With(kDorinfo, {{4, "COM2:"}})),
       Changed(kDorinfoFields, [](Fields& f) { f.ComPort = 2; })},
      {"graphics value 2", Lf(With(kDorinfo, {{10, "2"}})),
       Changed(kDorinfoFields, [](Fields& f) { f.AnsiGraphics = false; })},
      {"graphics value 0", Lf(With(kDorinfo, {{10, "0"}})),
       Changed(kDorinfoFields, [](Fields& f) { f.AnsiGraphics = false; })},
      {"empty last name", Lf(With(kDorinfo, {{8, ""}})),
       Changed(kDorinfoFields, [](Fields& f) { f.UserName = f.UserAlias = "JOHN "; })},
      {"joined name cut to 255",
       Lf(With(kDorinfo, {{7, std::string(200, 'A')}, {8, std::string(200, 'B')}})),
       Changed(kDorinfoFields,
               [](Fields& f) {
                 f.UserName = f.UserAlias = std::string(200, 'A') + " " + std::string(54, 'B');
               })},
      {"ends after the graphics line", Lf(First(kDorinfo, 10)),
       Changed(kDorinfoFields,
               [](Fields& f) {
                 f.SecurityLevel = 0;
                 f.MinutesLeft = 0;
               })},
  };
  ExpectReads(doorkit::ReadDorinfo, "DORINFO1.DEF", cases);
}

// ---- CALLINFO.BBS ----

const Lines kCallinfo = Split(R"(JOHN Q PUBLIC
3
SPRINGFIELD, IL
110
59
COLOR
0
0
12/21/26
10:00
0
0
x
x
x
x
217-555-0101
x
x
x
x
x
x
x
x
x
x
x
COM1
x
x
x
MNP/V42BIS
x
2
)");

const Fields kCallinfoFields = {.UserName = "JOHN Q PUBLIC",
                                .UserCity = "SPRINGFIELD, IL",
                                .UserPhone = "217-555-0101",
                                .UserAlias = "JOHN Q PUBLIC",
                                .AnsiGraphics = true,
                                .SecurityLevel = 110,
                                .BaudRate = 9600,
                                .MinutesLeft = 59,
                                .ErrorCorrecting = true,
                                .NodeNumber = 2,
                                .ComPort = 1};

TEST_F(DropFilesTest, CallinfoLines) {
  auto speed = [](int32_t baud) {
    return Changed(kCallinfoFields, [=](Fields& f) { f.BaudRate = baud; });
  };
  const ReadCase cases[] = {
      {"35 lines, CR LF", CrLf(kCallinfo), kCallinfoFields},
      {"LF only", Lf(kCallinfo), kCallinfoFields},
      {"code 0", CrLf(With(kCallinfo, {{2, "0"}})), speed(2400)},
      {"code 1", CrLf(With(kCallinfo, {{2, "1"}})), speed(300)},
      {"code 2", CrLf(With(kCallinfo, {{2, "2"}})), speed(1200)},
      {"code 4 after blanks", CrLf(With(kCallinfo, {{2, "  4"}})), speed(19200)},
      {"code 5 is local", CrLf(With(kCallinfo, {{2, "5"}})), speed(0)},
      {"code 7 stays local", CrLf(With(kCallinfo, {{2, "7"}})), speed(0)},
      {"empty speed line", CrLf(With(kCallinfo, {{2, ""}})), speed(2400)},
      {"speed code with letters", CrLf(With(kCallinfo, {{2, "4x"}})), speed(2400)},
      {"MONO", CrLf(With(kCallinfo, {{6, "MONO"}})),
       Changed(kCallinfoFields, [](Fields& f) { f.AnsiGraphics = false; })},
      {"Normal Connection", CrLf(With(kCallinfo, {{33, "Normal Connection"}})),
       Changed(kCallinfoFields, [](Fields& f) { f.ErrorCorrecting = false; })},
      {"normal connection in lower case", CrLf(With(kCallinfo, {{33, "normal connection"}})),
       kCallinfoFields},
      {"empty connection line", CrLf(With(kCallinfo, {{33, ""}})), kCallinfoFields},
      // A Linux BBS that writes only the first 31 lines: no connection line and no
      // node number, which read as an empty text and 0.
      {"only 31 lines", Lf(With(First(kCallinfo, 31), {{2, "5"}})),
       Changed(kCallinfoFields,
               [](Fields& f) {
                 f.BaudRate = 0;
                 f.NodeNumber = 0;
               })},
  };
  ExpectReads(doorkit::ReadCallinfo, "CALLINFO.BBS", cases);
}

// ---- SFDOORS.DAT ----

const Lines kSfdoors = Split(R"(1
JOHN Q PUBLIC
SECRET
JOHN
38400
1
59
12:00
x
TRUE
110
x
x
x
x
x
x
x
x
x
TRUE
x
x
2
)");

const Fields kSfdoorsFields = {.UserName = "JOHN Q PUBLIC",
                               .UserAlias = "JOHN Q PUBLIC",
                               .AnsiGraphics = true,
                               .SecurityLevel = 110,
                               .BaudRate = 38400,
                               .MinutesLeft = 59,
                               .ErrorCorrecting = true,
                               .NodeNumber = 2,
                               .ComPort = 1};

TEST_F(DropFilesTest, SfdoorsLines) {
  const ReadCase cases[] = {
      {"24 lines, CR LF", CrLf(kSfdoors), kSfdoorsFields},
      {"local", Lf(With(kSfdoors, {{5, "0"}, {6, "0"}})),
       Changed(kSfdoorsFields,
               [](Fields& f) {
                 f.BaudRate = 0;
                 f.ComPort = 0;
               })},
      {"ANSI FALSE", Lf(With(kSfdoors, {{10, "FALSE"}})),
       Changed(kSfdoorsFields, [](Fields& f) { f.AnsiGraphics = false; })},
      {"ANSI true in lower case", Lf(With(kSfdoors, {{10, "true"}})),
       Changed(kSfdoorsFields, [](Fields& f) { f.AnsiGraphics = false; })},
      {"no error correction", Lf(With(kSfdoors, {{21, "FALSE"}})),
       Changed(kSfdoorsFields, [](Fields& f) { f.ErrorCorrecting = false; })},
      {"ends before the node line", Lf(First(kSfdoors, 23)),
       Changed(kSfdoorsFields, [](Fields& f) { f.NodeNumber = 0; })},
  };
  ExpectReads(doorkit::ReadSfdoors, "SFDOORS.DAT", cases);
}

// ---- CHAIN.TXT ----

// As a widely used host writes it for a caller at the local keyboard: seconds left
// with two decimals, "KB" as the speed.
const Lines kChainTxt = Split(R"(1
Johnny
JOHN Q PUBLIC

25
M
   1234.00
12/20/26
80
25
110
0
0
1
0
    3600.00
/bbs/data/
/bbs/data/
sysop.log
KB
0
MY LINUX BBS
)");

const Fields kChainFields = {.UserName = "JOHN Q PUBLIC",
                             .UserAlias = "Johnny",
                             .AnsiGraphics = true,
                             .SecurityLevel = 110,
                             .BaudRate = 0,
                             .MinutesLeft = 60,
                             .ComPort = 0};

TEST_F(DropFilesTest, ChainTxtLines) {
  auto minutes = [](int m) { return Changed(kChainFields, [=](Fields& f) { f.MinutesLeft = m; }); };
  const ReadCase cases[] = {
      {"local caller: seconds with decimals, KB", Lf(kChainTxt), kChainFields},
      {"CR LF", CrLf(kChainTxt), kChainFields},
      {"remote caller", Lf(With(kChainTxt, {{20, "38400"}, {21, "1"}})),
       Changed(kChainFields,
               [](Fields& f) {
                 f.BaudRate = 38400;
                 f.ComPort = 1;
               })},
      {"3599 seconds", Lf(With(kChainTxt, {{16, "3599"}})), minutes(59)},
      {"3599.99 seconds", Lf(With(kChainTxt, {{16, "3599.99"}})), minutes(59)},
      {"59 seconds", Lf(With(kChainTxt, {{16, "59"}})), minutes(0)},
      {"-59 seconds", Lf(With(kChainTxt, {{16, "-59"}})), minutes(0)},
      {"-3600.00 seconds", Lf(With(kChainTxt, {{16, "-3600.00"}})), minutes(-60)},
      {"3600. seconds", Lf(With(kChainTxt, {{16, "3600."}})), minutes(60)},
      // 70000 keeps its low 16 bits, 4464.
      {"seconds beyond 16 bits", Lf(With(kChainTxt, {{16, "70000"}})), minutes(74)},
      {"security level with decimals", Lf(With(kChainTxt, {{11, "110.00"}})), kChainFields},
      {"ANSI 0", Lf(With(kChainTxt, {{14, "0"}})),
       Changed(kChainFields, [](Fields& f) { f.AnsiGraphics = false; })},
  };
  ExpectReads(doorkit::ReadChainTxt, "CHAIN.TXT", cases);
}

TEST_F(DropFilesTest, ChainTxtNumbersThatAreNoNumbers) {
  const std::string message = "\xfe ERROR reading from file: " + Dir() + "CHAIN.TXT!";
  struct Case {
    const char* name;
    int line;
    const char* text;
  } cases[] = {
      {"letters in the fraction", 16, "3600.0x"},
      {"two points", 16, "12.5.3"},
      {"no whole part", 16, ".5"},
      {"hex with a fraction", 16, "$E10.00"},
      {"KB on a line other than the speed", 11, "KB"},
      {"more than KB on the speed line", 20, "KBX"},
      {"a comma after the speed", 20, "38400,N"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Write("CHAIN.TXT", Lf(With(kChainTxt, {{c.line, c.text}})));
    EXPECT_EQ(Run(doorkit::ReadChainTxt), message + " - line " + std::to_string(c.line) +
                                              " should hold a whole number, not '" + c.text + "'");
  }
}

// ---- TRIBBS.SYS ----

const Lines kTribbs = Split(R"(1
JOHN Q PUBLIC
SECRET
110
Y
Y
59
217-555-0101
SPRINGFIELD, IL
12/12/50
2
1
38400
38400
Y
Y
MY LINUX BBS
SYSOP
Johnny
)");

const Fields kTribbsFields = {.UserName = "JOHN Q PUBLIC",
                              .UserAlias = "Johnny",
                              .AnsiGraphics = true,
                              .SecurityLevel = 110,
                              .BaudRate = 38400,
                              .MinutesLeft = 59,
                              .ErrorCorrecting = true,
                              .NodeNumber = 2,
                              .ComPort = 1};

TEST_F(DropFilesTest, TribbsLines) {
  const ReadCase cases[] = {
      {"19 lines, CR LF", CrLf(kTribbs), kTribbsFields},
      {"LF only", Lf(kTribbs), kTribbsFields},
      {"ANSI N", Lf(With(kTribbs, {{6, "N"}})),
       Changed(kTribbsFields, [](Fields& f) { f.AnsiGraphics = false; })},
      {"ANSI y in lower case", Lf(With(kTribbs, {{6, "y"}})),
       Changed(kTribbsFields, [](Fields& f) { f.AnsiGraphics = false; })},
      {"no error correction", Lf(With(kTribbs, {{16, "N"}})),
       Changed(kTribbsFields, [](Fields& f) { f.ErrorCorrecting = false; })},
      {"local", Lf(With(kTribbs, {{12, "0"}, {13, "0"}})),
       Changed(kTribbsFields,
               [](Fields& f) {
                 f.ComPort = 0;
                 f.BaudRate = 0;
               })},
      {"only 18 lines", Lf(First(kTribbs, 18)),
       Changed(kTribbsFields, [](Fields& f) { f.UserAlias = ""; })},
  };
  ExpectReads(doorkit::ReadTribbs, "TRIBBS.SYS", cases);
}

// ---- DOOR32.SYS ----

// As hosts write it for a caller on their standard I/O (comm type 0).
const Lines kDoor32 = Split(R"(0
0
38400
My Linux BBS 1.0
17
JOHN Q PUBLIC
Johnny
110
59
1
2
)");

const Fields kDoor32Fields = {.UserName = "JOHN Q PUBLIC",
                              .UserAlias = "Johnny",
                              .AnsiGraphics = true,
                              .SecurityLevel = 110,
                              .BaudRate = 38400,
                              .MinutesLeft = 59,
                              .NodeNumber = 2,
                              .ComPort = 1};

// A DOOR32.SYS naming comm type `comm` and handle `handle`, at 57600 bps.
std::string Door32With(int comm, int handle) {
  return CrLf(
      With(kDoor32, {{1, std::to_string(comm)}, {2, std::to_string(handle)}, {3, "57600"}}));
}

// Descriptors of every kind a host may hand over, each closed with the object.
struct Descriptors {
  Descriptors() {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) std::abort();
    socket = sv[0];
    socket_peer = sv[1];
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) std::abort();
    pipe_read = p[0];
    pipe_write = p[1];
    pty_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pty_master < 0 || grantpt(pty_master) != 0 || unlockpt(pty_master) != 0) std::abort();
    pty = open(ptsname(pty_master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    // A number that is surely not open: one past a descriptor just closed.
    not_open = dup(socket);
    close(not_open);
  }
  ~Descriptors() {
    for (int fd : {socket, socket_peer, pipe_read, pipe_write, pty, pty_master}) close(fd);
  }
  int socket, socket_peer, pipe_read, pipe_write, pty_master, pty, not_open;
};

// Puts `fd` on descriptor `target` while it lives, then restores what was there.
class OnDescriptor {
 public:
  OnDescriptor(int fd, int target) : target_(target), saved_(dup(target)) { dup2(fd, target); }
  ~OnDescriptor() {
    dup2(saved_, target_);
    close(saved_);
  }

 private:
  int target_, saved_;
};

class Door32Test : public DropFilesTest {
 protected:
  void TearDown() override {
    unsetenv("ZORVIK_COM1");
    DropFilesTest::TearDown();
  }
  // Reads `file` as DOOR32.SYS; "" or the start-up message.
  std::string Read(const std::string& file) {
    NewSession();
    Write("door32.sys", file);
    return Run(doorkit::ReadDoor32);
  }
  // The line COM1 would be opened on, as the drop file left it.
  static std::string Line() { return platform::LineNameText(1); }
};

TEST_F(Door32Test, Fields) {
  auto emulation = [](bool ansi) {
    return Changed(kDoor32Fields, [=](Fields& f) { f.AnsiGraphics = ansi; });
  };
  const ReadCase cases[] = {
      {"CR LF", CrLf(kDoor32), kDoor32Fields},
      {"LF", Lf(kDoor32), kDoor32Fields},
      {"mixed line ends", Mixed(kDoor32), kDoor32Fields},
      {"no line end after the node", Lf(kDoor32).substr(0, Lf(kDoor32).size() - 1), kDoor32Fields},
      {"emulation 0 ASCII", Lf(With(kDoor32, {{10, "0"}})), emulation(false)},
      {"emulation 2 Avatar", Lf(With(kDoor32, {{10, "2"}})), emulation(true)},
      {"emulation 3 RIP", Lf(With(kDoor32, {{10, "3"}})), emulation(true)},
      {"emulation 4 MaxGfx", Lf(With(kDoor32, {{10, "4"}})), emulation(true)},
      {"emulation 5", Lf(With(kDoor32, {{10, "5"}})), emulation(false)},
      {"emulation -1", Lf(With(kDoor32, {{10, "-1"}})), emulation(false)},
      {"empty emulation line", Lf(With(kDoor32, {{10, ""}})), emulation(false)},
      {"empty node line", Lf(With(kDoor32, {{11, ""}})),
       Changed(kDoor32Fields, [](Fields& f) { f.NodeNumber = 0; })},
      {"empty security and minutes lines", Lf(With(kDoor32, {{8, ""}, {9, ""}})),
       Changed(kDoor32Fields,
               [](Fields& f) {
                 f.SecurityLevel = 0;
                 f.MinutesLeft = 0;
               })},
      {"empty software and record lines", Lf(With(kDoor32, {{4, ""}, {5, ""}})), kDoor32Fields},
      {"escape sequences in the names",
       Lf(With(kDoor32, {{6, "JOHN\x1b[2J Q PUBLIC"}, {7, "\x1b]0;x\x07Johnny"}})),
       Changed(kDoor32Fields,
               [](Fields& f) {
                 f.UserName = "JOHN[2J Q PUBLIC";
                 f.UserAlias = "]0;xJohnny";
               })},
      {"comm type 0 ignores the handle", Lf(With(kDoor32, {{2, "99"}, {3, "2400"}})),
       Changed(kDoor32Fields, [](Fields& f) { f.BaudRate = 2400; })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Read(c.file), "");
    ExpectSession(c.want);
    EXPECT_EQ(Line(), "stdio") << "comm type 0 is a caller on standard I/O, never the sysop";
  }
}

TEST_F(Door32Test, ShortFilesAndBadNumbersAreReadingErrors) {
  const std::string reading = "\xfe ERROR reading from file: " + Dir() + "door32.sys!";
  for (size_t n = 0; n < kDoor32.size(); ++n) {
    SCOPED_TRACE("lines: " + std::to_string(n));
    EXPECT_EQ(Head(Read(Lf(First(kDoor32, n)))), reading);
    EXPECT_EQ(Head(Read(CrLf(First(kDoor32, n)))), reading);
  }
  // The line the file lacks is named, with what it should hold.
  const struct {
    size_t lines;
    std::string why;
  } shorts[] = {
      {0, "the file is empty"},
      {1, "it ends after line 1; line 2 should hold the comm or socket handle"},
      {8, "it ends after line 8; line 9 should hold the minutes left"},
      {10, "it ends after line 10; line 11 should hold the node number"},
  };
  for (const auto& c : shorts) {
    SCOPED_TRACE("lines: " + std::to_string(c.lines));
    const std::string why = c.lines == 0 ? c.why : c.why + " (DOOR32.SYS has 11 lines)";
    EXPECT_EQ(Read(CrLf(First(kDoor32, c.lines))), reading + " - " + why);
  }
  struct Case {
    int line;
    const char* text;
  } cases[] = {{1, "telnet"}, {1, "3"},   {1, "-1"},    {2, "fd3"},   {3, "38400bps"},
               {8, "high"},   {9, "5.5"}, {10, "ANSI"}, {11, "node1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.line) + ": " + c.text);
    EXPECT_EQ(Head(Read(Lf(With(kDoor32, {{c.line, c.text}})))), reading);
  }
}

// What the handle is decides the line; the comm type is not trusted.
TEST_F(Door32Test, TheHandleIsLookedAtBeforeTheCommType) {
  Descriptors fds;
  auto n = [](int fd) { return std::to_string(fd); };
  struct Case {
    const char* name;
    int comm;
    int handle;
    std::string line;
  } cases[] = {
      {"telnet on a socket", 2, fds.socket, "socket:" + n(fds.socket)},
      {"serial on a socket", 1, fds.socket, "socket:" + n(fds.socket)},
      {"telnet claimed on a pty", 2, fds.pty, "fd:" + n(fds.pty)},
      {"serial on a pty", 1, fds.pty, "fd:" + n(fds.pty)},
      {"telnet claimed on a pipe", 2, fds.pipe_write, "fd:" + n(fds.pipe_write)},
      {"a handle that is not open: standard I/O", 2, fds.not_open, "stdio"},
      {"a negative handle: standard I/O", 2, -1, "stdio"},
      {"comm type 0 on a socket: standard I/O", 0, fds.socket, "stdio"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Read(Door32With(c.comm, c.handle)), "");
    EXPECT_EQ(Session().ComPort, 1);
    EXPECT_EQ(Session().BaudRate, 57600);
    EXPECT_EQ(Line(), c.line);
  }
}

TEST_F(Door32Test, StandardOutputAsTheHandle) {
  Descriptors fds;
  struct Case {
    const char* name;
    int fd;  // put on descriptor 1 (or 0) for the read
    int handle;
    std::string line;
  } cases[] = {
      {"standard output a pty", fds.pty, 1, "stdio"},
      {"standard output a pipe", fds.pipe_write, 1, "stdio"},
      {"standard input a pty", fds.pty, 0, "stdio"},
      {"standard output a socket", fds.socket, 1, "socket:1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string message, line;
    {
      OnDescriptor swap(c.fd, c.handle);
      message = Read(Door32With(2, c.handle));
      line = Line();
    }
    EXPECT_EQ(message, "");
    EXPECT_EQ(line, c.line);
    EXPECT_EQ(doorkit::Door32NamesStandardIo(dir_.path() + "\\"), true);
  }
  // Comm type 0, or a handle that is no descriptor: the caller on standard I/O too.
  for (const std::string& file : {Door32With(0, 1), Door32With(0, fds.socket), Door32With(2, -1),
                                  Door32With(1, fds.not_open)}) {
    Write("door32.sys", file);
    EXPECT_TRUE(doorkit::Door32NamesStandardIo(dir_.path() + "\\")) << file;
  }
  Write("door32.sys", Door32With(2, fds.socket));
  EXPECT_FALSE(doorkit::Door32NamesStandardIo(dir_.path() + "\\"));
}

TEST_F(Door32Test, ASetZorvikCom1Wins) {
  Descriptors fds;
  setenv("ZORVIK_COM1", "connect:127.0.0.1:2323", 1);
  struct Case {
    const char* name;
    std::string file;
    int32_t baud;
  } cases[] = {
      {"over a socket handle", Door32With(2, fds.socket), 57600},
      {"over comm type 0", Door32With(0, 0), 57600},
      {"over a comm type no host writes", Door32With(7, 3), 57600},
      {"without a speed", Lf(With(kDoor32, {{1, "2"}, {3, "0"}})), 115200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Read(c.file), "");
    EXPECT_EQ(Session().ComPort, 1);
    EXPECT_EQ(Session().BaudRate, c.baud);
    EXPECT_EQ(Line(), "connect:127.0.0.1:2323");
    EXPECT_FALSE(doorkit::Door32NamesStandardIo(dir_.path() + "\\"));
  }
}

TEST_F(Door32Test, ARemoteCallerWithoutASpeedIsStillRemote) {
  Descriptors fds;
  for (const char* speed : {"0", "", "-5"}) {
    SCOPED_TRACE(speed);
    EXPECT_EQ(Read(Lf(With(kDoor32, {{1, "2"}, {2, std::to_string(fds.socket)}, {3, speed}}))), "");
    EXPECT_EQ(Session().BaudRate, 115200);
  }
}

// ---- failures common to the text drop files ----

struct TextDropFile {
  const char* type;
  Reader reader;
  const char* name;          // upper-case spelling
  const char* reading_text;  // reading message up to the directory
  const char* reading_end;
  std::string good;     // a file the reader takes
  std::string bad;      // a number line holding something that is no number
  std::string bad_why;  // what the message says of it
};

std::vector<TextDropFile> TextDropFiles() {
  return {
      {"GAP", doorkit::ReadDoorSys, "DOOR.SYS", "\xfe ERROR: Could not read from file: ", "",
       CrLf(kDoorSys), CrLf(With(kDoorSys, {{4, "two"}})),
       "line 4 should hold a whole number, not 'two'"},
      {"RBBS", doorkit::ReadDorinfo, "DORINFO1.DEF", "\xfe ERROR reading from file: ", "",
       CrLf(kDorinfo), CrLf(With(kDorinfo, {{5, "38400,N,8,1"}})),
       "line 5 should hold a whole number, not '38400,N,8,1'"},
      {"WC", doorkit::ReadCallinfo, "CALLINFO.BBS", "\xfe ERROR reading from file: ", "!",
       CrLf(kCallinfo), CrLf(With(kCallinfo, {{35, "node2"}})),
       "line 35 should hold a whole number, not 'node2'"},
      {"SF", doorkit::ReadSfdoors, "SFDOORS.DAT", "\xfe ERROR reading from file: ", "!",
       CrLf(kSfdoors), CrLf(With(kSfdoors, {{7, "59.5"}})),
       "line 7 should hold a whole number, not '59.5'"},
      {"WWIV", doorkit::ReadChainTxt, "CHAIN.TXT", "\xfe ERROR reading from file: ", "!",
       CrLf(kChainTxt), CrLf(With(kChainTxt, {{21, "COM1"}})),
       "line 21 should hold a whole number, not 'COM1'"},
      {"TRIBBS", doorkit::ReadTribbs, "TRIBBS.SYS", "\xfe ERROR reading from file: ", "!",
       CrLf(kTribbs), CrLf(With(kTribbs, {{13, "38400bps"}})),
       "line 13 should hold a whole number, not '38400bps'"},
      {"DOOR32", doorkit::ReadDoor32, "DOOR32.SYS", "\xfe ERROR reading from file: ", "!",
       CrLf(kDoor32), CrLf(With(kDoor32, {{9, "59m"}})),
       "line 9 should hold a whole number, not '59m'"},
  };
}

TEST_F(DropFilesTest, TextDropFileMessages) {
  for (const auto& f : TextDropFiles()) {
    SCOPED_TRACE(f.type);
    const std::string path = Dir() + f.name;
    // A missing file is shown as the existence test spells it.
    const std::string not_found = "\xfe ERROR: " + Dir() +
                                  (std::string(f.type) == "WWIV" ? f.name : Lower(f.name)) +
                                  " not found!";
    const std::string opening = "\xfe ERROR opening file:  " + path + "!";
    const std::string reading = f.reading_text + path + f.reading_end;
    const std::string lower = Lower(f.name);

    EXPECT_EQ(Run(f.reader), not_found) << "missing";

    // Found under either spelling of its name.
    Write(lower, f.good);
    EXPECT_EQ(Run(f.reader), "") << "lower-case name on disk";
    std::filesystem::remove(dir_.File(lower));
    Write(f.name, f.good);
    EXPECT_EQ(Run(f.reader), "") << "upper-case name on disk";

    // There and readable, but the existence test's open fails all the same.
    FailNth(platform::FileOp::kOpen, 1);
    EXPECT_EQ(Run(f.reader), opening) << "existence test fails";
    // The existence test passes, the open for reading fails.
    FailNth(platform::FileOp::kOpen, 2);
    EXPECT_EQ(Run(f.reader), opening) << "open fails";
    FailNth(platform::FileOp::kRead, 1, 154);
    EXPECT_EQ(Run(f.reader), reading + " - the file is empty") << "disk read error";
    FailNth(platform::FileOp::kClose, 2, 6);
    EXPECT_EQ(Run(f.reader), reading + " - a read error") << "close fails";
    platform::FileHooksForTest().fail = nullptr;

    Write(f.name, f.bad);
    EXPECT_EQ(Run(f.reader), reading + " - " + f.bad_why) << "a number line that is no number";
    Write(f.name, "");
    EXPECT_EQ(Run(f.reader), reading + " - the file is empty") << "empty file";
    Write(f.name, "\x1a" + f.good);
    EXPECT_EQ(Run(f.reader), reading + " - the file is empty") << "Ctrl-Z first";
    std::filesystem::remove(dir_.File(f.name));
  }
}

// An empty number line is 0, and every other field still comes from its own line.
TEST_F(DropFilesTest, EmptyNumberLineIsZeroAndMovesNothing) {
  using Change = void (*)(Fields&);
  struct Case {
    const char* type;
    Reader reader;
    const char* name;
    const Lines& lines;
    const Fields& fields;
    int line;
    Change zero;
  } cases[] = {
      {"GAP speed", doorkit::ReadDoorSys, "DOOR.SYS", kDoorSys, kDoorSysFields, 2,
       [](Fields& f) { f.BaudRate = 0; }},
      {"GAP node", doorkit::ReadDoorSys, "DOOR.SYS", kDoorSys, kDoorSysFields, 4,
       [](Fields& f) { f.NodeNumber = 0; }},
      {"GAP security", doorkit::ReadDoorSys, "DOOR.SYS", kDoorSys, kDoorSysFields, 15,
       [](Fields& f) { f.SecurityLevel = 0; }},
      {"GAP minutes", doorkit::ReadDoorSys, "DOOR.SYS", kDoorSys, kDoorSysFields, 19,
       [](Fields& f) { f.MinutesLeft = 0; }},
      {"RBBS speed", doorkit::ReadDorinfo, "DORINFO1.DEF", kDorinfo, kDorinfoFields, 5,
       [](Fields& f) { f.BaudRate = 0; }},
      {"RBBS security", doorkit::ReadDorinfo, "DORINFO1.DEF", kDorinfo, kDorinfoFields, 11,
       [](Fields& f) { f.SecurityLevel = 0; }},
      {"WC security", doorkit::ReadCallinfo, "CALLINFO.BBS", kCallinfo, kCallinfoFields, 4,
       [](Fields& f) { f.SecurityLevel = 0; }},
      {"WC minutes", doorkit::ReadCallinfo, "CALLINFO.BBS", kCallinfo, kCallinfoFields, 5,
       [](Fields& f) { f.MinutesLeft = 0; }},
      {"WC node", doorkit::ReadCallinfo, "CALLINFO.BBS", kCallinfo, kCallinfoFields, 35,
       [](Fields& f) { f.NodeNumber = 0; }},
      {"SF speed", doorkit::ReadSfdoors, "SFDOORS.DAT", kSfdoors, kSfdoorsFields, 5,
       [](Fields& f) { f.BaudRate = 0; }},
      {"SF port", doorkit::ReadSfdoors, "SFDOORS.DAT", kSfdoors, kSfdoorsFields, 6,
       [](Fields& f) { f.ComPort = 0; }},
      {"SF minutes", doorkit::ReadSfdoors, "SFDOORS.DAT", kSfdoors, kSfdoorsFields, 7,
       [](Fields& f) { f.MinutesLeft = 0; }},
      {"SF security", doorkit::ReadSfdoors, "SFDOORS.DAT", kSfdoors, kSfdoorsFields, 11,
       [](Fields& f) { f.SecurityLevel = 0; }},
      {"WWIV security", doorkit::ReadChainTxt, "CHAIN.TXT", kChainTxt, kChainFields, 11,
       [](Fields& f) { f.SecurityLevel = 0; }},
      {"WWIV seconds", doorkit::ReadChainTxt, "CHAIN.TXT", kChainTxt, kChainFields, 16,
       [](Fields& f) { f.MinutesLeft = 0; }},
      {"WWIV speed", doorkit::ReadChainTxt, "CHAIN.TXT", kChainTxt, kChainFields, 20,
       [](Fields& f) {}},
      {"TRIBBS security", doorkit::ReadTribbs, "TRIBBS.SYS", kTribbs, kTribbsFields, 4,
       [](Fields& f) { f.SecurityLevel = 0; }},
      {"TRIBBS minutes", doorkit::ReadTribbs, "TRIBBS.SYS", kTribbs, kTribbsFields, 7,
       [](Fields& f) { f.MinutesLeft = 0; }},
      {"TRIBBS node", doorkit::ReadTribbs, "TRIBBS.SYS", kTribbs, kTribbsFields, 11,
       [](Fields& f) { f.NodeNumber = 0; }},
      {"TRIBBS port", doorkit::ReadTribbs, "TRIBBS.SYS", kTribbs, kTribbsFields, 12,
       [](Fields& f) { f.ComPort = 0; }},
      {"TRIBBS speed", doorkit::ReadTribbs, "TRIBBS.SYS", kTribbs, kTribbsFields, 13,
       [](Fields& f) { f.BaudRate = 0; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + ", line " + std::to_string(c.line));
    Fields want = c.fields;
    c.zero(want);
    // Empty, and only blanks: both ways as LF and CR LF files.
    for (const char* empty : {"", "   "}) {
      ExpectRead(c.reader, c.name, Lf(With(c.lines, {{c.line, empty}})), want);
      ExpectRead(c.reader, c.name, CrLf(With(c.lines, {{c.line, empty}})), want);
    }
  }
}

// Control bytes in names and other text fields never reach the session; the bytes
// around them, CP437 letters included, stay.
TEST_F(DropFilesTest, ControlBytesInTextFieldsAreDropped) {
  const std::string hostile = "JO\x1b[2JHN\x1b]0;owned\x07 Q\t\x7fPUB\x01LIC\x9a";
  const std::string clean = "JO[2JHN]0;owned QPUBLIC\x9a";
  ExpectRead(doorkit::ReadDoorSys, "DOOR.SYS",
             CrLf(With(kDoorSys, {{10, hostile}, {11, "TOWN\x1b[1m"}, {36, "\x1b[5mJohnny"}})),
             Changed(kDoorSysFields, [&](Fields& f) {
               f.UserName = clean;
               f.UserCity = "TOWN[1m";
               f.UserAlias = "[5mJohnny";
             }));
  ExpectRead(doorkit::ReadDorinfo, "DORINFO1.DEF",
             Lf(With(kDorinfo, {{7, "JO\x1bHN"}, {8, "PUB\x7fLIC"}})),
             Changed(kDorinfoFields, [](Fields& f) { f.UserName = f.UserAlias = "JOHN PUBLIC"; }));
  ExpectRead(doorkit::ReadCallinfo, "CALLINFO.BBS",
             CrLf(With(kCallinfo, {{1, hostile}, {17, "217\x08-555"}})),
             Changed(kCallinfoFields, [&](Fields& f) {
               f.UserName = f.UserAlias = clean;
               f.UserPhone = "217-555";
             }));
  ExpectRead(doorkit::ReadSfdoors, "SFDOORS.DAT", Lf(With(kSfdoors, {{2, hostile}})),
             Changed(kSfdoorsFields, [&](Fields& f) { f.UserName = f.UserAlias = clean; }));
  ExpectRead(doorkit::ReadChainTxt, "CHAIN.TXT",
             Lf(With(kChainTxt, {{2, "\x1b[31mJohnny"}, {3, hostile}})),
             Changed(kChainFields, [&](Fields& f) {
               f.UserName = clean;
               f.UserAlias = "[31mJohnny";
             }));
  ExpectRead(doorkit::ReadTribbs, "TRIBBS.SYS",
             Lf(With(kTribbs, {{2, hostile}, {19, std::string("Jo\0hnny", 7)}})),
             Changed(kTribbsFields, [&](Fields& f) {
               f.UserName = clean;
               f.UserAlias = "Johnny";
             }));
}

TEST_F(DropFilesTest, MessagesShowThePathAsItIsHere) {
  // An upper-case spelling of the directory finds the same files; messages show the
  // directory as it is on disk, with a slash, and a file that is not there as the
  // existence test spells it.
  Session().DropFileDir = Upper(dir_.path()) + "\\";
  Write("door.sys", CrLf(kDoorSys));
  EXPECT_EQ(Run(doorkit::ReadDoorSys), "");
  EXPECT_EQ(Run(doorkit::ReadTribbs), "\xfe ERROR: " + Dir() + "tribbs.sys not found!");
  Session().DropFileDir = dir_.path() + "/node9\\";
  EXPECT_EQ(Run(doorkit::ReadDoorSys), "\xfe ERROR: " + Dir() +
                                           "node9/door.sys not found! - "
                                           "there is no directory " +
                                           Dir() + "node9");
}

TEST_F(DropFilesTest, DropFileThatIsADirectoryDoesNotOpen) {
  std::filesystem::create_directory(dir_.File("DOOR.SYS"));
  EXPECT_EQ(Run(doorkit::ReadDoorSys), "\xfe ERROR opening file:  " + Dir() + "DOOR.SYS!");
}

// Every prefix of a good file, and random bytes, either read or end with the file's
// reading message; nothing else, and no text field longer than 255 bytes.
TEST_F(DropFilesTest, TruncatedAndBinaryTextDropFiles) {
  std::mt19937 random(12345);
  for (const auto& f : TextDropFiles()) {
    SCOPED_TRACE(f.type);
    const std::string reading = f.reading_text + Dir() + f.name + f.reading_end;
    std::vector<std::string> files;
    for (size_t n = 0; n < f.good.size(); ++n) files.push_back(f.good.substr(0, n));
    for (int i = 0; i < 200; ++i) {
      std::string bytes(random() % 2000, '\0');
      for (char& b : bytes) b = static_cast<char>(random() % 256);
      files.push_back(bytes);
    }
    for (const auto& bytes : files) {
      NewSession();
      Write(f.name, bytes);
      std::string message = Run(f.reader);
      if (!message.empty()) {
        ASSERT_EQ(Head(message), reading);
      }
      const doorkit::DoorSession& s = Session();
      for (const std::string* t : {&s.UserName, &s.UserCity, &s.UserPhone, &s.UserAlias}) {
        ASSERT_LE(t->size(), 255u);
      }
    }
  }
}

// ---- PCBOARD.SYS and USERS ----

std::string Padded(std::string_view text, size_t width, char pad = ' ') {
  std::string s(text.substr(0, width));
  s.resize(width, pad);
  return s;
}

struct Pcb {
  std::string speed = Padded("38400", 5);
  std::string name = Padded("JOHN Q PUBLIC", 25);
  uint16_t user_record = 2;
  char error_corrected = '1';
  char graphics = 'Y';
  uint16_t minutes = 45;
  uint8_t node = 3;
  char port = '1';
};

std::string PcboardSys(const Pcb& p) {
  std::string r(128, ' ');
  r.replace(0, 2, "-1");
  r[10] = p.error_corrected;
  r[11] = p.graphics;
  r.replace(18, 5, p.speed);
  r[23] = static_cast<char>(p.user_record & 0xFF);
  r[24] = static_cast<char>(p.user_record >> 8);
  r.replace(84, 25, p.name);
  r[109] = static_cast<char>(p.minutes & 0xFF);
  r[110] = static_cast<char>(p.minutes >> 8);
  r[111] = static_cast<char>(p.node);
  r[125] = p.port;
  return r;
}

std::string UserRecord(std::string_view city, std::string_view phone, uint8_t security,
                       char pad = ' ') {
  std::string r(400, '\0');
  r.replace(0, 25, Padded("SOMEBODY", 25));
  r.replace(25, 24, Padded(city, 24, pad));
  r.replace(61, 13, Padded(phone, 13, pad));
  r[107] = static_cast<char>(security);
  return r;
}

const std::string kUsers = UserRecord("FIRST TOWN", "111-111-1111", 10) +
                           UserRecord("SPRINGFIELD, IL", "217-555-0101", 110) +
                           UserRecord("THIRD TOWN", "333-333-3333", 250);

const Fields kPcbFields = {.UserName = "JOHN Q PUBLIC",
                           .UserCity = "SPRINGFIELD, IL",
                           .UserPhone = "217-555-0101",
                           .UserAlias = "JOHN Q PUBLIC",
                           .AnsiGraphics = true,
                           .SecurityLevel = 110,
                           .BaudRate = 38400,
                           .MinutesLeft = 45,
                           .ErrorCorrecting = true,
                           .NodeNumber = 3,
                           .ComPort = 1};

template <typename F>
Pcb PcbWith(F change) {
  Pcb p;
  change(p);
  return p;
}

TEST_F(DropFilesTest, PcboardRecords) {
  struct Case {
    const char* name;
    Pcb pcb;
    std::string users;
    Fields want;
    std::string after_record{};  // bytes of PCBOARD.SYS past its 128-byte record
  } cases[] = {
      {"blank padding", Pcb{}, kUsers, kPcbFields},
      {"speed and name with blanks before", PcbWith([](Pcb& p) {
         p.speed = " 9600";
         p.name = Padded("   JOHN Q PUBLIC", 25);
       }),
       kUsers, Changed(kPcbFields, [](Fields& f) { f.BaudRate = 9600; })},
      // A NUL ends a text field, as C strings end.
      {"name padded with NUL bytes",
       PcbWith([](Pcb& p) { p.name = Padded("JOHN Q PUBLIC", 25, '\0'); }), kUsers, kPcbFields},
      {"town and phone padded with NUL bytes", Pcb{},
       UserRecord("", "", 0) + UserRecord("SPRINGFIELD, IL", "217-555-0101", 110, '\0'),
       kPcbFields},
      {"control bytes in the name and town are dropped",
       PcbWith([](Pcb& p) { p.name = Padded("JOHN\x1b[2J Q\x7f PUBLIC\x01", 25); }),
       UserRecord("", "", 0) + UserRecord("SPRING\x1b]0;x\x07"
                                          "FIELD, IL",
                                          "217-555-0101", 110),
       Changed(kPcbFields,
               [](Fields& f) {
                 f.UserName = f.UserAlias = "JOHN[2J Q PUBLIC";
                 f.UserCity = "SPRING]0;xFIELD, IL";
               })},
      {"speed Local", PcbWith([](Pcb& p) { p.speed = "Local"; }), kUsers,
       Changed(kPcbFields, [](Fields& f) { f.BaudRate = 0; })},
      {"speed 3840 and a NUL", PcbWith([](Pcb& p) { p.speed = std::string("3840\0", 5); }), kUsers,
       Changed(kPcbFields, [](Fields& f) { f.BaudRate = 3840; })},
      {"speed of letters", PcbWith([](Pcb& p) { p.speed = "FAST!"; }), kUsers,
       Changed(kPcbFields, [](Fields& f) { f.BaudRate = 0; })},
      {"comm port 0, no graphics, no error correction", PcbWith([](Pcb& p) {
         p.port = '0';
         p.graphics = 'N';
         p.error_corrected = '0';
       }),
       kUsers,
       Changed(kPcbFields,
               [](Fields& f) {
                 f.ComPort = 0;
                 f.AnsiGraphics = false;
                 f.ErrorCorrecting = false;
               })},
      {"graphics y in lower case", PcbWith([](Pcb& p) { p.graphics = 'y'; }), kUsers,
       Changed(kPcbFields, [](Fields& f) { f.AnsiGraphics = false; })},
      {"first record, bytes read unsigned", PcbWith([](Pcb& p) {
         p.user_record = 1;
         p.node = 200;
       }),
       kUsers,
       Changed(kPcbFields,
               [](Fields& f) {
                 f.UserCity = "FIRST TOWN";
                 f.UserPhone = "111-111-1111";
                 f.SecurityLevel = 10;
                 f.NodeNumber = 200;
               })},
      {"last record, security above 127", PcbWith([](Pcb& p) { p.user_record = 3; }), kUsers,
       Changed(kPcbFields,
               [](Fields& f) {
                 f.UserCity = "THIRD TOWN";
                 f.UserPhone = "333-333-3333";
                 f.SecurityLevel = 250;
               })},
      {"minutes as a little-endian word", PcbWith([](Pcb& p) { p.minutes = 0x0102; }), kUsers,
       Changed(kPcbFields, [](Fields& f) { f.MinutesLeft = 258; })},
      {"a longer file: only the first 128 bytes count", Pcb{}, kUsers, kPcbFields,
       std::string(300, 'Z')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NewSession();
    std::string pcboard = PcboardSys(c.pcb) + c.after_record;
    Write("PCBOARD.SYS", pcboard);
    Write("USERS", c.users);
    EXPECT_EQ(Run(doorkit::ReadPcboard), "");
    ExpectSession(c.want);
    // Opened for reading and writing, but neither file is changed.
    EXPECT_EQ(dir_.Read("PCBOARD.SYS"), pcboard);
    EXPECT_EQ(dir_.Read("USERS"), c.users);
  }
}

TEST_F(DropFilesTest, PcboardMessages) {
  const std::string pcb_path = Dir() + "PCBOARD.SYS";
  const std::string users_path = Dir() + "USERS";
  const std::string pcb_reading = "\xfe ERROR reading from file: " + pcb_path + "!";
  const std::string users_reading = "\xfe ERROR reading from file: " + users_path + "!";
  struct Case {
    const char* name;
    const char* pcboard_name;  // nullptr: no such file
    std::string pcboard;
    const char* users_name;
    std::string users;
    int fail_open;  // which open call fails (0: none)
    std::string message;
  } cases[] = {
      {"neither file", nullptr, "", nullptr, "", 0,
       "\xfe ERROR: " + Dir() + "pcboard.sys not found!"},
      {"no PCBOARD.SYS", nullptr, "", "USERS", kUsers, 0,
       "\xfe ERROR: " + Dir() + "pcboard.sys not found!"},
      {"no USERS", "PCBOARD.SYS", PcboardSys({}), nullptr, "", 0,
       "\xfe ERROR: " + users_path + " not found!"},
      {"lower-case names on disk", "pcboard.sys", PcboardSys({}), "users", kUsers, 0, ""},
      {"PCBOARD.SYS existence test fails", "PCBOARD.SYS", PcboardSys({}), "USERS", kUsers, 1,
       "\xfe ERROR opening file:  " + pcb_path + "!"},
      {"USERS existence test fails", "PCBOARD.SYS", PcboardSys({}), "USERS", kUsers, 2,
       "\xfe ERROR opening file:  " + users_path + "!"},
      {"PCBOARD.SYS does not open", "PCBOARD.SYS", PcboardSys({}), "USERS", kUsers, 3,
       "\xfe ERROR opening file:  " + pcb_path + "!"},
      {"USERS does not open", "PCBOARD.SYS", PcboardSys({}), "USERS", kUsers, 4,
       "\xfe ERROR opening file:  " + users_path + "!"},
      {"PCBOARD.SYS of 127 bytes", "PCBOARD.SYS", PcboardSys({}).substr(0, 127), "USERS", kUsers, 0,
       pcb_reading + " - record 1 of 128 bytes is past its end: the file is 127 bytes"},
      {"empty PCBOARD.SYS", "PCBOARD.SYS", "", "USERS", kUsers, 0,
       pcb_reading + " - record 1 of 128 bytes is past its end: the file is 0 bytes"},
      {"user record 0", "PCBOARD.SYS", PcboardSys(PcbWith([](Pcb& p) { p.user_record = 0; })),
       "USERS", kUsers, 0, users_reading + " - record number 0 names no record"},
      {"user record beyond the file", "PCBOARD.SYS",
       PcboardSys(PcbWith([](Pcb& p) { p.user_record = 4; })), "USERS", kUsers, 0,
       users_reading + " - record 4 of 400 bytes is past its end: the file is 1200 bytes"},
      {"user record 32768", "PCBOARD.SYS",
       PcboardSys(PcbWith([](Pcb& p) { p.user_record = 32768; })), "USERS", kUsers, 0,
       users_reading + " - record number -32768 names no record"},
      {"user record cut short", "PCBOARD.SYS", PcboardSys({}), "USERS", kUsers.substr(0, 799), 0,
       users_reading + " - record 2 of 400 bytes is past its end: the file is 799 bytes"},
      {"empty USERS", "PCBOARD.SYS", PcboardSys({}), "USERS", "", 0,
       users_reading + " - record 2 of 400 bytes is past its end: the file is 0 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir_.File("PCBOARD.SYS"));
    std::filesystem::remove(dir_.File("pcboard.sys"));
    std::filesystem::remove(dir_.File("USERS"));
    std::filesystem::remove(dir_.File("users"));
    if (c.pcboard_name != nullptr) Write(c.pcboard_name, c.pcboard);
    if (c.users_name != nullptr) Write(c.users_name, c.users);
    if (c.fail_open != 0) FailNth(platform::FileOp::kOpen, c.fail_open);
    EXPECT_EQ(Run(doorkit::ReadPcboard), c.message);
    platform::FileHooksForTest().fail = nullptr;
  }
}

TEST_F(DropFilesTest, PcboardCloseAndReadFailures) {
  const std::string pcb_reading = "\xfe ERROR reading from file: " + Dir() + "PCBOARD.SYS!";
  const std::string users_reading = "\xfe ERROR reading from file: " + Dir() + "USERS!";
  Write("PCBOARD.SYS", PcboardSys({}));
  Write("USERS", kUsers);
  struct Case {
    platform::FileOp op;
    int n;
    const std::string& message;
  } cases[] = {
      // Closes 1 and 2 belong to the existence tests.
      {platform::FileOp::kClose, 3, pcb_reading},  {platform::FileOp::kClose, 4, users_reading},
      {platform::FileOp::kRead, 1, pcb_reading},   {platform::FileOp::kRead, 2, users_reading},
      {platform::FileOp::kSeek, 2, users_reading},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    FailNth(c.op, c.n);
    EXPECT_EQ(Head(Run(doorkit::ReadPcboard)), c.message);
  }
  platform::FileHooksForTest().fail = nullptr;
}

TEST_F(DropFilesTest, BinaryPcboardFilesNeverCrash) {
  std::mt19937 random(54321);
  for (int i = 0; i < 300; ++i) {
    NewSession();
    std::string pcb(random() % 200, '\0');
    for (char& b : pcb) b = static_cast<char>(random() % 256);
    if (i % 2 == 0 && pcb.size() >= 128) pcb[23] = 1, pcb[24] = 0;  // often a good record
    std::string users(random() % 1200, '\0');
    for (char& b : users) b = static_cast<char>(random() % 256);
    Write("PCBOARD.SYS", pcb);
    Write("USERS", users);
    std::string message = Run(doorkit::ReadPcboard);
    if (!message.empty()) {
      EXPECT_TRUE(Head(message) == "\xfe ERROR reading from file: " + Dir() + "PCBOARD.SYS!" ||
                  Head(message) == "\xfe ERROR reading from file: " + Dir() + "USERS!")
          << message;
    }
  }
}

// ---- helpers ----

TEST(DropFileHelpers, TrimBlanksRemovesOnlyBlanksAtTheEnds) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"  JOHN DOE  ", "JOHN DOE"},
      {"", ""},
      {"    ", ""},
      {"A", "A"},
      {"\tA\t", "\tA\t"},
      {std::string("\0A \0", 4), std::string("\0A \0", 4)},
      {" A  B ", "A  B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(doorkit::TrimBlanks(c.in), c.out);
  }
}

TEST(DropFileHelpers, FileExistsNeedsAFileOpenForWriting) {
  testsupport::TempDir dir;
  dir.Write("there.dat", "x");
  std::filesystem::create_directory(dir.File("adir"));
  EXPECT_TRUE(doorkit::FileExists(dir.path() + "\\there.dat"));
  EXPECT_TRUE(doorkit::FileExists(dir.path() + "\\THERE.DAT"));
  EXPECT_FALSE(doorkit::FileExists(dir.path() + "\\missing.dat"));
  EXPECT_FALSE(doorkit::FileExists(dir.path() + "\\adir"));
  EXPECT_FALSE(doorkit::FileExists(""));
  FailNth(platform::FileOp::kOpen, 1);
  EXPECT_FALSE(doorkit::FileExists(dir.path() + "\\there.dat"));
  FailNth(platform::FileOp::kClose, 1);
  EXPECT_FALSE(doorkit::FileExists(dir.path() + "\\there.dat"));
  platform::FileHooksForTest().fail = nullptr;
  EXPECT_EQ(dir.Read("there.dat"), "x");
}

// Nothing writes a drop file: one that its reader may only read is there.
TEST(DropFileHelpers, AReadOnlyFilePassesTheExistenceTest) {
  testsupport::TempDir dir;
  dir.Write("DOOR.SYS", "COM0:\r\n");
  namespace fs = std::filesystem;
  fs::permissions(dir.File("DOOR.SYS"),
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_TRUE(doorkit::FileExists(dir.path() + "\\door.sys"));
}

}  // namespace
