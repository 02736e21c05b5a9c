/*
 * Checks the door's start-up and exit: the command line names a configuration file, its lines
 * choose a drop file type and directory, and the drop file or a local logon fills the session.
 * Init resets the session, sets the command line and runs DoorInit, so files and keystrokes have
 * to be in place before it is called. Start-up errors end the program with code 0, so the tests
 * tell them apart by the last sysop line.
 */
#include "doorkit/door_init.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "doorkit/console.h"
#include "doorkit/door_session.h"
#include "doorkit/local_screen.h"
#include "doorkit/text.h"
#include "support/door_harness.h"

namespace {

using testsupport::DoorHarness;
using testsupport::TempDir;

// Runs DoorInit on a command line, with the session empty as at the door's start;
// returns the exit code (-1 when it returned).
int Init(DoorHarness& h, std::vector<std::string> args) {
  // The harness comes with a user already logged on; without this reset its values could pass for
  // ones that DoorInit had read.
  doorkit::Session() = doorkit::DoorSession{};
  doorkit::SetCommandLine(std::move(args));
  return h.Run([] { doorkit::DoorInit(); });
}

const char kDoorSys[] =
    "COM0:\r\n0\r\n8\r\n3\r\n0\r\nY\r\nY\r\nY\r\nY\r\nJane Roe\r\nTown\r\n555\r\n555\r\npw\r\n"
    "30\r\n1\r\n01/01/94\r\n3600\r\n45\r\nGR\r\n";

TEST(DoorInit, StartUpMessagesEndWithCodeZero) {
  TempDir dir;
  dir.Write("door.cfg", "XYZ\r\n.\r\nBBS\r\n");
  dir.Write("bad5.cfg", "GAP\r\n.\r\nBBS\r\nfree\r\nfast\r\n");
  dir.Write("lower.cfg", "gap\r\n.\r\nBBS\r\n");
  dir.Write("blank.cfg", " GAP\r\n.\r\nBBS\r\n");
  dir.Write("empty.cfg", "");
  // The explicit length 8 is needed because the text starts with a NUL. The first line is 308
  // bytes and is cut to 255, that is these 8 and 247 of the filler; the whole message is then cut
  // to 255 too, which removes its explanation.
  dir.Write("binary.cfg", std::string("\x00\xff\x1b[2J\x01\x02", 8) + std::string(300, '\x90'));
  dir.Write("short.cfg", "gap");
  const std::string types = "; the types are DOOR32, GAP, PCB, SF, RBBS, WC, TRIBBS and WWIV";
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{},
       "\xfe ERROR: Config file name not specified on command line! Usage: zorvik DOOR.CFG "
       "[/L | IRQ] (zorvik --help says more)"},
      {{"nothere.cfg"}, "\xfe ERROR: Unable to open file 'nothere.cfg'! - there is no such file"},
      {{"bad5.cfg"},
       "\xfe Error in configuration file 'bad5.cfg'! - line 5 (the locked port speed) should "
       "hold a whole number"},
      {{"door.cfg"},
       "\xfe Error in configuration--invalid BBS type 'XYZ'! - line 1 of "
       "'door.cfg'" +
           types},
      {{"blank.cfg"},
       "\xfe Error in configuration--invalid BBS type ' GAP'! - line 1 of "
       "'blank.cfg'" +
           types},
      {{"empty.cfg"},
       "\xfe Error in configuration--invalid BBS type ''! - line 1 of "
       "'empty.cfg'" +
           types},
      {{"binary.cfg"},
       ("\xfe Error in configuration--invalid BBS type '" +
        std::string("\x00\xff\x1b[2J\x01\x02", 8) + std::string(247, '\x90'))
           .substr(0, 255)},
      {{"short.cfg"},
       "\xfe Error in configuration file 'short.cfg'! - it has no line 2 (the drop file's "
       "directory)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    DoorHarness h;
    EXPECT_EQ(Init(h, c.args), 0);
    EXPECT_EQ(doorkit::LastSysopLine(), "\x07\x07" + c.message);
    // A longer message cannot fit on one row of the 80-column screen, so it is checked through
    // LastSysopLine alone.
    if (c.message.size() < 80) {
      EXPECT_TRUE(DoorHarness::ScreenHas(c.message));
    }
  }
}

TEST(DoorInit, ConfigLinesFillTheSession) {
  TempDir dir;
  dir.Write("door.cfg", "GAP\nsub\nMy BBS\n");
  dir.Write("sub/door.sys", kDoorSys);
  DoorHarness h;
  ASSERT_EQ(Init(h, {"door.cfg"}), -1) << doorkit::LastSysopLine();
  const auto& s = doorkit::Session();
  EXPECT_EQ(s.DropFileDir, "sub\\");
  EXPECT_EQ(s.BbsName, "My BBS");
  EXPECT_EQ(s.ConfigLine4, "");
  EXPECT_EQ(s.LockedBaud, 0);
  EXPECT_EQ(s.UserName, "Jane Roe");
  EXPECT_EQ(s.FirstName, "Jane");
  EXPECT_FALSE(DoorHarness::ScreenHas("Serial port locked"));
}

TEST(DoorInit, LockedSpeedLineAndIrqChecksComeAfterTheDropFile) {
  TempDir dir;
  dir.Write("door.cfg", "gap\r\nsub\\\r\nMy BBS\r\nline four\r\n19200\r\n");
  dir.Write("sub/DOOR.SYS", kDoorSys);
  // 16 and -1 are numbers outside the accepted range and end the program, leaving the override at
  // 0. "5abc" is no number at all, so it is ignored and start-up goes on.
  struct Case {
    const char* param;
    int code;
    int16_t irq;
  } cases[] = {{"5", -1, 5},  {"0", -1, 0}, {"5abc", -1, 0},
               {"/l", -1, 0}, {"16", 0, 0}, {"-1", 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.param);
    DoorHarness h;
    // The local logon asks for a name, and with no key waiting it would end the program with code
    // 0 instead of returning.
    if (std::string(c.param) == "/l") h.Type("Sysop Sam\r");
    EXPECT_EQ(Init(h, {"door.cfg", c.param}), c.code);
    EXPECT_EQ(doorkit::Session().IrqOverride, c.irq);
    if (c.code == 0) {
      EXPECT_EQ(doorkit::LastSysopLine(), "\x07\x07\xfe ERROR: Invalid Nonstandard IRQ!");
      // The locked-speed notice is already on the screen when the IRQ is refused, which proves the
      // order of the two steps.
      EXPECT_TRUE(DoorHarness::ScreenHas("\xfe Serial port locked at: 19200"));
    }
  }
}

// A socket for the caller's line; both ends closed with the object.
struct SocketPair {
  SocketPair() {
    // A constructor cannot use the ASSERT macros, as they return a value, so a failure here
    // aborts.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fd) != 0) std::abort();
  }
  ~SocketPair() {
    close(fd[0]);
    close(fd[1]);
  }
  int fd[2] = {-1, -1};
};

// DOOR32 in any letter case reads door32.sys, found whatever the case of its name.
TEST(DoorInit, Door32TypeReadsDoor32Sys) {
  SocketPair line;
  const std::string kCaller = "2\r\n" + std::to_string(line.fd[0]) +
                              "\r\n0\r\nSome BBS\r\n5\r\nJane Roe\r\nJR\r\n20\r\n33\r\n1\r\n4\r\n";
  for (const char* type : {"DOOR32", "door32", "Door32"}) {
    for (const char* name : {"sub/door32.sys", "sub/DOOR32.SYS"}) {
      SCOPED_TRACE(std::string(type) + " " + name);
      // A new directory each time leaves just one spelling of the file name on disk.
      TempDir dir;
      dir.Write("door.cfg", std::string(type) + "\r\nsub\r\nMy BBS\r\n");
      dir.Write(name, kCaller);
      DoorHarness h;
      ASSERT_EQ(Init(h, {"door.cfg"}), -1) << doorkit::LastSysopLine();
      const auto& s = doorkit::Session();
      EXPECT_EQ(s.UserName, "Jane Roe");
      EXPECT_EQ(s.UserAlias, "JR");
      EXPECT_EQ(s.MinutesLeft, 33);
      EXPECT_EQ(s.NodeNumber, 4);
      EXPECT_EQ(s.BaudRate, 115200) << "a caller without a speed is still remote";
      EXPECT_FALSE(doorkit::CallerOnStandardIo());
    }
  }
  TempDir dir;
  dir.Write("door.cfg", "DOOR32\r\nsub\r\nMy BBS\r\n");
  DoorHarness h;
  EXPECT_EQ(Init(h, {"door.cfg"}), 0);
  EXPECT_EQ(doorkit::LastSysopLine(), "\x07\x07\xfe ERROR: " + dir.path() +
                                          "/sub/door32.sys not found! - there is no directory " +
                                          dir.path() + "/sub");
}

// A DOOR32.SYS session is always a caller's: on standard I/O unless the handle is
// another open descriptor.
TEST(DoorInit, CallerOnStandardIoFromTheDoor32Handle) {
  TempDir dir;
  dir.Write("door.cfg", "door32\r\nsub\r\nMy BBS\r\n");
  SocketPair line;
  const std::string socket = "2\n" + std::to_string(line.fd[0]) + "\n";
  // A number 100 above an open descriptor stands for a handle that is not open.
  const std::string closed = "2\n" + std::to_string(line.fd[1] + 100) + "\n";
  struct Case {
    std::string lines12;
    std::vector<std::string> args;
    bool stdio;
  } cases[] = {
      {"2\n1\n", {"door.cfg"}, true},        {"1\n0\n", {"door.cfg"}, true},
      {"2\n2\n", {"door.cfg"}, true},        {socket, {"door.cfg"}, false},
      {"0\n1\n", {"door.cfg"}, true},        {"0\n" + socket.substr(2), {"door.cfg"}, true},
      {"2\n-1\n", {"door.cfg"}, true},       {closed, {"door.cfg"}, true},
      {"2\n1\n", {"door.cfg", "/l"}, false}, {"2\n1\n", {"other.cfg"}, false},
      {"x\n1\n", {"door.cfg"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines12);
    dir.Write("sub/door32.sys", c.lines12 + "38400\nBBS\n1\nJane Roe\nJR\n20\n33\n1\n4\n");
    // DoorInit is not run here: CallerOnStandardIo finds the answer from the command line and the
    // files it leads to.
    doorkit::SetCommandLine(c.args);
    EXPECT_EQ(doorkit::CallerOnStandardIo(), c.stdio);
  }
  // The command line outlives the test, so it is emptied for the next one.
  doorkit::SetCommandLine({});
}

TEST(DoorInit, LocalLogonAsksUntilANameIsGiven) {
  TempDir dir;
  // With /L no drop file is read, so an unknown BBS type does no harm and the empty directory
  // stays empty, without a backslash.
  dir.Write("door.cfg", "NOTATYPE\r\n\r\nThe Board\r\n");
  DoorHarness h;
  h.Type("\r\rJohn Q Public\r");
  ASSERT_EQ(Init(h, {"door.cfg", "/L"}), -1);
  const auto& s = doorkit::Session();
  EXPECT_EQ(s.UserName, "John Q Public");
  EXPECT_EQ(s.FirstName, "John");
  EXPECT_EQ(s.BaudRate, 0);
  EXPECT_EQ(s.MinutesLeft, 60);
  EXPECT_EQ(s.NodeNumber, 1);
  EXPECT_TRUE(s.AnsiGraphics);
  EXPECT_EQ(s.DropFileDir, "");
  // DoorInit cleared the screen and drew the status line afterwards.
  EXPECT_NE(DoorHarness::Row(24).find("John Q Public"), std::string::npos);
  EXPECT_NE(DoorHarness::Row(25).find("(LOCAL)"), std::string::npos);
}

TEST(DoorInit, LocalLogonWithoutAKeyboardEnds) {
  TempDir dir;
  dir.Write("door.cfg", "GAP\r\n\r\nThe Board\r\n");
  // No keys are queued: the prompt must give up rather than ask for a name forever.
  DoorHarness h;
  EXPECT_EQ(Init(h, {"door.cfg", "/L"}), 0);
}

TEST(DoorInit, NumberFields) {
  // Unlike ConvertReadInt, this keeps all 32 bits and reports failure: 2147483647 passes, one more
  // is refused.
  struct Case {
    const char* token;
    bool ok;
    int32_t value;
  } cases[] = {
      {"19200", true, 19200},
      {"+5", true, 5},
      {"-5", true, -5},
      {"$FF", true, 255},
      {"$ff", true, 255},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, INT32_MIN},
      {"2147483648", false, 0},
      {"12a", false, 0},
      {"fast", false, 0},
      {"$", false, 0},
      {"-", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    int32_t v = 0;
    EXPECT_EQ(doorkit::ParseWholeNumber(c.token, v), c.ok);
    if (c.ok) {
      EXPECT_EQ(v, c.value);
    }
  }
}

TEST(DoorExit, ClearsTheStatusRowsAndResetsTheColour) {
  DoorHarness h;
  // Yellow on blue is 0x1E, so the 0x07 found below can only come from DoorExit.
  doorkit::DoorSetColor(14, 1);
  doorkit::DoorExit();
  EXPECT_EQ(DoorHarness::RowText(24), "");
  EXPECT_EQ(DoorHarness::RowText(25), "");
  EXPECT_EQ(DoorHarness::Attr(1, 25), 0x07);
  EXPECT_EQ(doorkit::CurrentAttr(), 0x07);
}

}  // namespace
