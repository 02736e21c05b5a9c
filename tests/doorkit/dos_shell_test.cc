#include "doorkit/dos_shell.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "doorkit/console.h"
#include "doorkit/door_session.h"
#include "doorkit/local_screen.h"
#include "doorkit/serial_driver.h"
#include "platform/program_end.h"
#include "platform/serial_line.h"
#include "platform/video.h"
#include "support/caller_line.h"
#include "support/door_harness.h"

namespace {

using testsupport::DoorHarness;
using testsupport::TempDir;

std::string Cwd() {
  char buf[PATH_MAX];
  return getcwd(buf, sizeof buf) != nullptr ? buf : "";
}

class Shell : public ::testing::Test {
 protected:
  void SetUp() override {
    doorkit::DoorSetColor(10, 0);
    doorkit::DoorWriteLn("Menu line");
    doorkit::DoorWrite("prompt: ");
    // 4000 bytes are 25 rows of 80 cells, two bytes each. The 8 characters of the prompt leave the
    // cursor at column 9 of row 2, as ExpectScreenBack requires.
    before_ = std::string(reinterpret_cast<const char*>(platform::VideoMemory()), 4000);
  }
  void TearDown() override { unsetenv("COMSPEC"); }
  void Script(const std::string& body) {
    dir_.Write("shell.sh", "#!/bin/sh\n" + body + "\n");
    chmod(dir_.File("shell.sh").c_str(), 0755);
    setenv("COMSPEC", dir_.File("shell.sh").c_str(), 1);
  }
  void ExpectScreenBack() {
    std::string after(reinterpret_cast<const char*>(platform::VideoMemory()), 4000);
    // Rows 1 to 22 must match byte for byte, at 160 bytes a row; the status row is only searched
    // for the user's name.
    EXPECT_EQ(after.substr(0, 22 * 160), before_.substr(0, 22 * 160));
    EXPECT_EQ(doorkit::LocalWhereX(), 9);
    EXPECT_EQ(doorkit::LocalWhereY(), 2);
    EXPECT_EQ(doorkit::CurrentAttr(), 0x0A);
    EXPECT_NE(DoorHarness::Row(24).find("JOHN DOE"), std::string::npos);
  }

  // Members are destroyed in reverse order, so the directory outlasts the harness.
  TempDir dir_;
  DoorHarness h_;
  std::string before_;
};

TEST_F(Shell, ComesBackToItsDirectoryWithTheScreenRestored) {
  Script("cd / && echo in the shell > \"" + dir_.File("ran") + "\"");
  std::string cwd = Cwd();
  doorkit::DoorDosShell();
  EXPECT_TRUE(dir_.Exists("ran"));
  EXPECT_EQ(Cwd(), cwd);
  ExpectScreenBack();
}

TEST_F(Shell, AMissingFailingOrKilledInterpreterIsNotAnError) {
  // The empty body stands for an interpreter that does not exist; the last one kills itself with a
  // signal.
  for (const char* body : {"", "exit 3", "kill -9 $$"}) {
    SCOPED_TRACE(body);
    if (*body == '\0') {
      setenv("COMSPEC", "/nonexistent/command", 1);
    } else {
      Script(body);
    }
    doorkit::DoorDosShell();
    ExpectScreenBack();
  }
}

TEST_F(Shell, ARemovedDirectoryEndsTheProgramWithAnIoError) {
  Script("cd / && rm -rf \"" + dir_.path() + "\"");
  // Stays -1 if the shell returns normally, which fails the check below.
  int code = -1;
  try {
    doorkit::DoorDosShell();
  } catch (const platform::ProgramEnd& end) {
    code = end.code;
    EXPECT_EQ(end.kind, platform::EndKind::kRunTimeError);
  }
  EXPECT_EQ(code, 3);
  // The current directory was deleted, so later tests need a valid one to start from.
  ASSERT_EQ(chdir("/tmp"), 0);
}

TEST_F(Shell, TheCallerSeesTheNoticeAndWhatWasTypedMeanwhileIsReadAfterwards) {
  testsupport::CallerLine line(3, 19200);
  ASSERT_TRUE(doorkit::ComPortOpen());
  // The interpreter types into the caller's end, as the caller would meanwhile.
  Script("printf 'abc' >&" + std::to_string(line.caller_fd()));
  doorkit::DoorDosShell();
  // The read below does not wait, so pending output has to be pushed out first.
  doorkit::ComFlush();
  char buf[8192];
  ssize_t n = recv(line.caller_fd(), buf, sizeof buf, MSG_DONTWAIT);
  ASSERT_GT(n, 0);
  std::string seen(buf, static_cast<size_t>(n));
  EXPECT_NE(seen.find("Your sysop has dropped to DOS....."), std::string::npos);
  EXPECT_EQ(seen.find("Type EXIT"), std::string::npos);  // the local screen's alone
  EXPECT_NE(seen.find("Menu line"), std::string::npos);  // repainted at the caller's end
  std::string typed;
  while (doorkit::ComCharReady()) typed.push_back(static_cast<char>(doorkit::ComReadChar()));
  EXPECT_EQ(typed, "abc");
}

}  // namespace
