// The door's own options: --help, -h and --version answer on standard output and do
// nothing else.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/door_harness.h"
#include "support/pty_process.h"

namespace {

struct Ran {
  std::string out;
  int code = -1;
};

// Runs the door with `args` in `dir`; standard output captured, standard error to
// `err_file`.
Ran RunDoor(const std::string& dir, const std::string& args, const std::string& err_file) {
  std::string cmd = "cd '" + dir + "' && '" ZORVIK_BIN "' " + args + " 2>'" + err_file + "'";
  Ran r;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int status = pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

TEST(CommandLine, HelpAndVersionAnswerOnStandardOutput) {
  testsupport::TempDir dir;
  const std::string err = dir.File("stderr.txt");
  Ran help = RunDoor(dir.path(), "--help", err);
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(help.out.rfind("Usage: zorvik DOOR.CFG [/L | IRQ]\n", 0), 0u) << help.out;
  for (const char* word :
       {"/L", "DOOR32", "ZORVIK_COM1", "connect:HOST:PORT", "telnet:N", "stdio", "ZORVIK_DRIVE_C",
        "ZORVIK_SCREEN_DUMP", "SLBBS", "ZORVIK_REPLY_COMMAND", "ZORVIK_HTML_DIR", "zorvik(1)"}) {
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  }
  EXPECT_EQ(testsupport::ReadWholeFile(err), "");

  Ran h = RunDoor(dir.path(), "-h", err);
  EXPECT_EQ(h.code, 0);
  EXPECT_EQ(h.out, help.out);

  Ran version = RunDoor(dir.path(), "--version", err);
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out, "ZORVIK 2.11\n");

  // Nothing was read or written: the directory holds only the captured errors.
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_EQ(e.path().filename(), "stderr.txt");
    ++files;
  }
  EXPECT_EQ(files, 1u);
}

// On the sysop's terminal the answer is plain text: no door screen is drawn.
TEST(CommandLine, HelpOnATerminalDrawsNoScreen) {
  testsupport::TempDir dir;
  testsupport::PtyProcess door({ZORVIK_BIN, "--help"}, dir.path(), {});
  EXPECT_EQ(door.Wait(10000), 0);
  EXPECT_NE(door.Output().find("Usage: zorvik"), std::string::npos);
  EXPECT_EQ(door.Output().find('\x1b'), std::string::npos) << door.Output();
}

// Only the first parameter is an option; anything else is the configuration file.
TEST(CommandLine, AnUnknownOptionIsTakenAsTheConfigurationFile) {
  testsupport::TempDir dir;
  const std::string err = dir.File("stderr.txt");
  Ran r = RunDoor(dir.path(), "--helpme", err);
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(testsupport::ReadWholeFile(err).find("Unable to open file '--helpme'!"),
            std::string::npos);
}

}  // namespace
