// Answering an ad in the built door delivers private mail into the host's MAIL base,
// which the message-base reader then lists with every check passing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "e2e/local_door.h"
#include "support/tmux.h"

namespace {

using namespace e2e;

// John Doe answers the first ad of For Sale (JANE ROE's bike), up to the question
// whether to save the answer.
void AnswerTheFirstAd(LocalDoor& door) {
  ASSERT_TRUE(door.LogOn("John Doe"));
  ASSERT_TRUE(door.Step("r", "In which area would you like to view the ads?"));
  ASSERT_TRUE(door.Step("1", "At which ad would you like to start reading?"));
  ASSERT_TRUE(door.Step("1\r", "Posted by: JANE ROE"));
  ASSERT_TRUE(door.Step("r", "Line 1:"));
  // The first return ends the typed line; the other four pass through blank lines until the save
  // question appears.
  ASSERT_TRUE(door.Step("Is the bike still for sale?\r\r\r\r\r", "save or abort this reply?"));
}

TEST(ReplyMail, AnAnswerLandsAsPrivateMailToThePoster) {
  TempDir dir;
  testsupport::CopyExamples(dir.path());
  LocalDoor door(dir, LocalStart{});
  // A failed ASSERT inside the helper returns from the helper alone, so this wrapper is what stops
  // the test.
  ASSERT_NO_FATAL_FAILURE(AnswerTheFirstAd(door));
  ASSERT_TRUE(door.Step("s", "[R]eply, [N]ext, [P]revious or [Q]uit:"));
  // One q leaves the ad, the next the area list, and the last quits from the main menu.
  door.pty().Send("qqq");
  ASSERT_EQ(door.pty().Wait(kTimeoutMs), 0);
  EXPECT_FALSE(dir.Exists("answer.1"));

  // ShellOutput hands back text, so the reader's exit status is echoed into it for the exit=0
  // check below.
  std::string listing =
      testsupport::ShellOutput(std::string(ZORVIK_TOOLS_DIR) + "/msgbase_reader '" +
                               dir.File("mail") + "' MAIL; echo exit=$?");
  EXPECT_NE(listing.find("from \"John Doe\" to \"JANE ROE\" subject \"A Reply To Your Ad\""),
            std::string::npos)
      << listing;
  EXPECT_NE(listing.find("| I replied to your ad entitled: Mountain bike, 21 gears"),
            std::string::npos);
  // The letter indents the typed text by two spaces, which follow the reader's own "| " prefix.
  EXPECT_NE(listing.find("|   Is the bike still for sale?"), std::string::npos);
  // First and last are the same mail, so the poster's chain holds exactly this one letter.
  EXPECT_NE(listing.find("member \"JANE ROE\" record 1 first mail 1 last 1"), std::string::npos);
  EXPECT_NE(listing.find("exit=0"), std::string::npos);
  std::string log = ReadWholeFile(dir.File("zorvik.log"));
  EXPECT_NE(log.find("John Doe"), std::string::npos);
}

// On a host without a MAIL base: the sysop's delivery command, a failing one, or none.
TEST(ReplyMail, WithoutAHostBaseTheCommandDeliversOrTheLetterIsKept) {
  // A script receives poster, sender and subject as its three arguments and the letter on standard
  // input. The failing one reads all its input first, so its exit status 5 is the sole sign of
  // failure.
  struct Case {
    const char* what;
    const char* script;  // nullptr: no ZORVIK_REPLY_COMMAND
    bool delivered;
  } cases[] = {
      {"a command that appends to the poster's mailbox",
       "#!/bin/sh\nprintf '%s|%s|%s\\n' \"$1\" \"$2\" \"$3\" >> \"mailbox.$1\"\n"
       "cat >> \"mailbox.$1\"\n",
       true},
      {"a command that fails", "#!/bin/sh\ncat > /dev/null\nexit 5\n", false},
      {"no command", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    testsupport::CopyExamples(dir.path());
    // The copied mail directory stays; removing this file is enough for the door to find no host
    // base.
    std::filesystem::remove(dir.File("CONFIG.SL2"));
    LocalStart start;
    if (c.script) {
      dir.Write("deliver", c.script);
      // The variable names the script itself, so the file must be executable before the door runs
      // it.
      chmod(dir.File("deliver").c_str(), 0755);
      start.env.emplace_back("ZORVIK_REPLY_COMMAND", dir.File("deliver"));
    }
    LocalDoor door(dir, start);
    ASSERT_NO_FATAL_FAILURE(AnswerTheFirstAd(door));
    if (c.delivered) {
      ASSERT_TRUE(door.Step("s", "[R]eply, [N]ext, [P]revious or [Q]uit:"));
    } else {
      ASSERT_TRUE(door.Step(
          "s", "Sorry, your reply could not be delivered.  It has been kept for the sysop."));
      // The sysop's screen names the kept file.
      EXPECT_TRUE(DumpHas(door.Screen(), "Reply to JANE ROE not delivered; kept in /"));
      // The notice stays up until a key is pressed; the return brings the ad's menu back.
      ASSERT_TRUE(door.Step("\r", "[R]eply, [N]ext, [P]revious or [Q]uit:"));
    }
    door.pty().Send("qqq");
    ASSERT_EQ(door.pty().Wait(kTimeoutMs), 0);
    // This holds for a failed delivery too: the letter then survives under its unsent-reply- name
    // instead.
    EXPECT_FALSE(dir.Exists("answer.1"));
    std::vector<std::string> kept;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
      // Searching backwards from position 0 can match only at the start, so this is a prefix test.
      if (e.path().filename().string().rfind("unsent-reply-", 0) == 0) kept.push_back(e.path());
    }
    const std::string log = ReadWholeFile(dir.File("zorvik.log"));
    if (c.delivered) {
      EXPECT_TRUE(kept.empty());
      const std::string box = ReadWholeFile(dir.File("mailbox.JANE ROE"));
      // The first line comes from the script's printf and ends in a bare \n; the letter after it
      // keeps its \r\n line ends.
      EXPECT_EQ(0u, box.rfind("JANE ROE|John Doe|A Reply To Your Ad\nHi JANE ROE,\r\n", 0)) << box;
      EXPECT_NE(std::string::npos, box.find("\r\n  Is the bike still for sale?\r\n"));
      EXPECT_NE(std::string::npos, log.find("John Doe replied to JANE ROE"));
    } else {
      // Fatal on a wrong count, because kept[0] is read next.
      ASSERT_EQ(1u, kept.size());
      const std::string letter = ReadWholeFile(kept[0]);
      // With no command arguments to carry them, the kept file itself opens with the addressee,
      // sender and subject.
      EXPECT_EQ(
          0u, letter.rfind("To: JANE ROE\r\nFrom: John Doe\r\nSubject: A Reply To Your Ad\r\n", 0))
          << letter;
      EXPECT_NE(std::string::npos, letter.find("  Is the bike still for sale?\r\n"));
      // The log reports a reply only when it was delivered, so a kept letter must leave no such
      // entry.
      EXPECT_EQ(std::string::npos, log.find("replied to"));
    }
  }
}

}  // namespace
