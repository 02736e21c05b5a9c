// Several door processes answering ads at the same moment, on DORINFO1.DEF drop files
// (which carry no node number, so every process is node 1): each letter is mailed
// under its own caller's name, nothing is lost, the base checks, and the example host
// is the one the builder lays out.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <utility>

#include "e2e/local_door.h"
#include "support/tmux.h"

namespace {

using namespace e2e;

const std::string kTools = ZORVIK_TOOLS_DIR;

std::string Caller(int door) { return "DOOR" + std::to_string(door); }

// Starts `doors` doors on a copy of the example directory, each on its own
// DORINFO1.DEF, and has each answer the first ad `rounds` times; the saves of one
// round are started together. `host_nodes` rewrites the host's node count first.
void ReplyAtOnce(int doors, int rounds, int host_nodes) {
  TempDir dir;
  testsupport::CopyExamples(dir.path());
  ASSERT_EQ("exit=0\n",
            testsupport::ShellOutput("cd '" + dir.path() + "' && '" + kTools +
                                     "/host_builder' . config --data-dir 'data\\' "
                                     "--nodes " +
                                     std::to_string(host_nodes) + " >/dev/null; echo exit=$?"));
  std::vector<std::unique_ptr<LocalDoor>> ds;
  for (int i = 1; i <= doors; ++i) {
    const std::string drop = "drop" + std::to_string(i);
    std::filesystem::create_directory(dir.File(drop));
    dir.Write(drop + "/DORINFO1.DEF",
              "EXAMPLE BBS\r\nSYSOP\r\nNAME\r\nCOM0\r\n0 BAUD,N,8,1\r\n0\r\n" + Caller(i) +
                  "\r\nCALLER\r\nSPRINGFIELD\r\n1\r\n50\r\n45\r\n");
    const std::string cfg = "door" + std::to_string(i) + ".cfg";
    dir.Write(cfg, "RBBS\r\n" + drop + "\\\r\nZorvik Example BBS\r\n\r\n0\r\n");
    ds.push_back(std::make_unique<LocalDoor>(
        dir, LocalStart{.args = {cfg}, .dump_name = "screen" + std::to_string(i) + ".txt"}));
  }
  for (auto& d : ds) {
    ASSERT_TRUE(d->Step("", "Enter an Option:")) << d->Screen();
    ASSERT_TRUE(d->Step("r", "In which area would you like to view the ads?"));
    ASSERT_TRUE(d->Step("1", "At which ad would you like to start reading?"));
    ASSERT_TRUE(d->Step("1\r", "Posted by: JANE ROE"));
  }
  auto back_at_the_ad = [](const std::string& s) {
    return DumpHas(s, "[R]eply, [N]ext, [P]revious or [Q]uit:") &&
           !DumpHas(s, "save or abort this reply?");
  };
  for (int round = 1; round <= rounds; ++round) {
    for (int i = 1; i <= doors; ++i) {
      LocalDoor& d = *ds[static_cast<size_t>(i - 1)];
      ASSERT_TRUE(d.Step("r", "Line 1:"));
      const std::string mark = "from " + Caller(i) + " round " + std::to_string(round);
      ASSERT_TRUE(d.Step(mark + "\r\r\r\r\r", "save or abort this reply?"));
    }
    for (auto& d : ds) d->pty().Send("s");
    for (auto& d : ds) ASSERT_TRUE(d->Step("", back_at_the_ad)) << d->Screen();
  }
  for (auto& d : ds) {
    d->pty().Send("qqq");
    EXPECT_EQ(0, d->pty().Wait(kTimeoutMs));
    EXPECT_EQ(std::string::npos, d->pty().Output().find("Runtime error"));
  }

  // No letter file is left behind, none was kept as undelivered, every reply is logged.
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = e.path().filename().string();
    EXPECT_NE(0u, name.rfind("answer.", 0)) << name;
    EXPECT_NE(0u, name.rfind("unsent-reply-", 0)) << name;
  }
  const std::string log = ReadWholeFile(dir.File("zorvik.log"));
  size_t logged = 0;
  for (size_t p = 0; (p = log.find(" replied to JANE ROE", p)) != std::string::npos; ++p) ++logged;
  EXPECT_EQ(static_cast<size_t>(doors * rounds), logged);

  // Every message is there once, from the caller whose letter it carries.
  const std::string listing = testsupport::ShellOutput("'" + kTools + "/msgbase_reader' '" +
                                                       dir.File("mail") + "' MAIL; echo exit=$?");
  EXPECT_NE(std::string::npos, listing.find("exit=0")) << listing;
  std::set<std::string> marks;
  std::string sender;
  std::stringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    size_t f = line.find(" from \"");
    if (f != std::string::npos) sender = line.substr(f + 7, line.find('"', f + 7) - f - 7);
    size_t m = line.find("|   from DOOR");
    if (m == std::string::npos) continue;
    const std::string mark = line.substr(m + 4);
    EXPECT_EQ(mark.substr(5, mark.find(' ', 5) - 5) + " CALLER", sender) << mark;
    EXPECT_TRUE(marks.insert(mark).second) << "twice: " << mark;
  }
  EXPECT_EQ(static_cast<size_t>(doors * rounds), marks.size()) << listing;
}

TEST(ReplyNodes, FourDoorsOnDorinfoDropFilesEachMailTheirOwnLetters) { ReplyAtOnce(4, 3, 4); }

TEST(ReplyNodes, TwoDoorsOnAHostThatCountsOneNodeLoseNothing) { ReplyAtOnce(2, 6, 1); }

TEST(ReplyNodes, TheExampleHostIsTheBuildersHostOfSeveralNodes) {
  TempDir dir;
  ASSERT_EQ("exit=0\n", testsupport::ShellOutput("cd '" + dir.path() + "' && '" + kTools +
                                                 "/host_builder' . example; echo exit=$?"));
  const std::string examples = std::string(ZORVIK_SOURCE_DIR) + "/examples/";
  for (const char* f : {"CONFIG.SL2", "data/NODES.SL2", "data/CHAT.SL2", "data/USER.SL2",
                        "data/SUBBOARD.SL2", "mail/MAIL.HDR", "mail/MAIL.MSG", "mail/MAIL.MBR"}) {
    SCOPED_TRACE(f);
    EXPECT_EQ(ReadWholeFile(examples + f), ReadWholeFile(dir.File(f)));
  }
  // The node count (offset 59 of CONFIG.SL2) says several nodes.
  const std::string config = ReadWholeFile(examples + "CONFIG.SL2");
  ASSERT_GT(config.size(), 60u);
  EXPECT_EQ(4, static_cast<uint8_t>(config[59]) | static_cast<uint8_t>(config[60]) << 8);
}

}  // namespace
