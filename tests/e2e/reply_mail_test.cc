// Answering an ad in the built door delivers private mail into the host's MAIL base,
// which the message-base reader then lists with every check passing.
#include <gtest/gtest.h>

#include "e2e/screen_dump.h"
#include "support/door_harness.h"
#include "support/pty_process.h"
#include "support/tmux.h"

namespace {

using e2e::DumpHas;
using testsupport::PtyProcess;
using testsupport::ReadWholeFile;
using testsupport::TempDir;
using testsupport::WaitForFile;

constexpr int kTimeoutMs = 20000;

TEST(ReplyMail, AnAnswerLandsAsPrivateMailToThePoster) {
  TempDir dir;
  testsupport::CopyExamples(dir.path());
  std::string dump = dir.File("screen.txt");
  PtyProcess door({ZORVIK_BIN, "door.cfg", "/L"}, dir.path(), {{"ZORVIK_SCREEN_DUMP", dump}});
  auto step = [&](const std::string& keys, const std::string& text) {
    door.Send(keys);
    return WaitForFile(
        dump, [&](const std::string& d) { return DumpHas(d, text); }, kTimeoutMs, &door);
  };
  ASSERT_TRUE(door.WaitForOutput("Please enter your name: ", kTimeoutMs));
  ASSERT_TRUE(step("John Doe\r", "Enter an Option:"));
  ASSERT_TRUE(step("r", "In which area would you like to view the ads?"));
  ASSERT_TRUE(step("1", "At which ad would you like to start reading?"));
  ASSERT_TRUE(step("1\r", "Posted by: JANE ROE"));
  ASSERT_TRUE(step("r", "Line 1:"));
  ASSERT_TRUE(step("Is the bike still for sale?\r\r\r\r\r", "save or abort this reply?"));
  ASSERT_TRUE(step("s", "[R]eply, [N]ext, [P]revious or [Q]uit:"));
  door.Send("qqq");
  ASSERT_EQ(door.Wait(kTimeoutMs), 0);
  EXPECT_FALSE(dir.Exists("answer.1"));

  std::string listing = testsupport::ShellOutput(std::string(ZORVIK_TOOLS_DIR) +
                                                 "/msgbase_reader '" + dir.File("mail") +
                                                 "' MAIL; echo exit=$?");
  EXPECT_NE(listing.find("from \"John Doe\" to \"JANE ROE\" subject \"A Reply To Your Ad\""),
            std::string::npos)
      << listing;
  EXPECT_NE(listing.find("| I replied to your ad entitled: Mountain bike, 21 gears"),
            std::string::npos);
  EXPECT_NE(listing.find("|   Is the bike still for sale?"), std::string::npos);
  EXPECT_NE(listing.find("member \"JANE ROE\" record 1 first mail 1 last 1"), std::string::npos);
  EXPECT_NE(listing.find("exit=0"), std::string::npos);
  std::string log = ReadWholeFile(dir.File("zorvik.log"));
  EXPECT_NE(log.find("John Doe"), std::string::npos);
}

}  // namespace
