/*
 * Gives tests a local door session inside their own process, and a scratch directory to work in.
 * The constructor resets the door kit, starts the fake clock and prepares the screen; keys are
 * then injected into the platform keyboard, Run executes the door code, and the screen readers
 * look straight at video memory. That state is process-wide, so harnesses share one session and
 * the one made last owns it. TempDir changes the process's current directory and restores it at
 * the end.
 */
#include "support/door_harness.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "doorkit/door_session.h"
#include "doorkit/local_screen.h"
#include "doorkit/reset_for_tests.h"
#include "doorkit/serial_driver.h"
#include "doorkit/session_clock.h"
#include "doorkit/status_line.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/program_end.h"
#include "platform/signals.h"
#include "platform/video.h"

namespace testsupport {
namespace {
// Goes up by one with every harness made. When harness 2 replaces harness 1, the destructor of 1
// finds 2 here and leaves the session alone.
int g_latest_generation = 0;
}  // namespace

DoorHarness::DoorHarness(std::string_view user) : generation_(++g_latest_generation) {
  doorkit::ResetForTests();
  platform::FakeClockStart({1994, 3, 7, 1, 10, 0, 0, 0});
  doorkit::DoorSession& s = doorkit::Session();
  s.UserName = std::string(user);
  size_t blank = s.UserName.find(' ');
  // A name without a blank gives npos, so substr takes it whole: "JOHN DOE" becomes "JOHN",
  // "SYSOP" stays "SYSOP".
  s.FirstName = s.UserName.substr(0, blank);
  doorkit::MarkLogon();
  doorkit::SetCurrentAttr(7);
  // The window spans all 25 rows for the clear, then shrinks to 23 to keep rows 24 and 25 out of
  // the door's output.
  doorkit::LocalWindow(1, 1, 80, 25);
  doorkit::LocalClear();
  doorkit::LocalWindow(1, 1, 80, 23);
  doorkit::DoorStatusLine(true);
}

DoorHarness::~DoorHarness() {
  if (generation_ != g_latest_generation) return;
  doorkit::ResetForTests();
}

void DoorHarness::Type(std::string_view bytes) { platform::KeyboardInjectForTest(bytes); }

void DoorHarness::DropTypedKeys() {
  while (platform::KeyWaiting()) (void)platform::ReadKey();
}

void DoorHarness::ClearScreen() {
  uint8_t* cells = platform::VideoMemory();
  for (int i = 0; i < 80 * 25 * 2; i += 2) {
    cells[i] = ' ';
    cells[i + 1] = 7;
  }
}

// The program's end arrives as a ProgramEnd exception, so the test process lives on; other
// exceptions pass through to the caller.
int DoorHarness::Run(const std::function<void()>& body) {
  try {
    body();
  } catch (const platform::ProgramEnd& end) {
    platform::RunExitSteps();
    return end.code;
  }
  return -1;
}

std::string DoorHarness::Row(int y) {
  const uint8_t* v = platform::VideoMemory();
  std::string row;
  // A cell is two bytes, character then attribute: row 2 starts at (1 * 80 + 0) * 2 = 160.
  for (int x = 0; x < 80; ++x) row.push_back(static_cast<char>(v[((y - 1) * 80 + x) * 2]));
  return row;
}

std::string DoorHarness::RowText(int y) {
  std::string row = Row(y);
  while (!row.empty() && row.back() == ' ') row.pop_back();
  return row;
}

uint8_t DoorHarness::Attr(int x, int y) {
  return platform::VideoMemory()[((y - 1) * 80 + (x - 1)) * 2 + 1];
}

// Rows are searched one at a time, so text that wraps onto the next row is not found.
bool DoorHarness::ScreenHas(std::string_view text) {
  for (int y = 1; y <= 25; ++y) {
    if (Row(y).find(text) != std::string::npos) return true;
  }
  return false;
}

std::string DoorHarness::ScreenText() {
  std::string out;
  for (int y = 1; y <= 25; ++y) out += RowText(y) + (y < 25 ? "\n" : "");
  return out;
}

namespace {
void RemoveTree(const std::string& path) {
  DIR* d = opendir(path.c_str());
  if (d != nullptr) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      std::string child = path + "/" + name;
      struct stat st;
      // lstat does not follow links: a symlink to a directory is unlinked itself and its target
      // stays untouched.
      if (lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        RemoveTree(child);
      } else {
        unlink(child.c_str());
      }
    }
    closedir(d);
  }
  rmdir(path.c_str());
}
}  // namespace

TempDir::TempDir() {
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) != nullptr) old_cwd_ = cwd;
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base != nullptr ? base : "/tmp") + "/zorvik-test-XXXXXX";
  char* p = mkdtemp(tmpl.data());
  path_ = p != nullptr ? p : "/tmp";
  if (chdir(path_.c_str()) != 0) std::perror("chdir");
}

TempDir::~TempDir() {
  if (!old_cwd_.empty() && chdir(old_cwd_.c_str()) != 0) std::perror("chdir");
  RemoveTree(path_);
}

std::string TempDir::File(std::string_view name) const { return path_ + "/" + std::string(name); }

void TempDir::Write(std::string_view name, std::string_view bytes) const {
  std::string full = File(name);
  // The search starts past the directory's own slash; "a/b/c.txt" creates a, then a/b. An mkdir
  // failing because the directory exists does no harm.
  for (size_t slash = full.find('/', path_.size() + 1); slash != std::string::npos;
       slash = full.find('/', slash + 1)) {
    mkdir(full.substr(0, slash).c_str(), 0777);
  }
  std::ofstream f(File(name), std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string TempDir::Read(std::string_view name) const {
  std::ifstream f(File(name), std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

bool TempDir::Exists(std::string_view name) const {
  struct stat st;
  return stat(File(name).c_str(), &st) == 0;
}

}  // namespace testsupport
