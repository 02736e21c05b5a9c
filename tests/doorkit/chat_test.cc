#include "doorkit/chat.h"

#include <gtest/gtest.h>

#include <cstring>

#include "doorkit/console.h"
#include "doorkit/door_session.h"
#include "doorkit/key_input.h"
#include "doorkit/local_screen.h"
#include "doorkit/serial_driver.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/serial_line.h"
#include "platform/video.h"
#include "support/caller_line.h"
#include "support/door_harness.h"

namespace {

using testsupport::DoorHarness;

std::string Screen4000() {
  return std::string(reinterpret_cast<const char*>(platform::VideoMemory()), 4000);
}

// Types `keys` the first time the door finds no key waiting, after running `at_idle`.
void WhenIdle(std::function<void()> at_idle, std::string keys) {
  platform::KeyboardIdleHookForTest([at_idle, keys] {
    platform::KeyboardIdleHookForTest(nullptr);
    if (at_idle) at_idle();
    platform::KeyboardInjectForTest(keys);
  });
}

class SplitChat : public ::testing::Test {
 protected:
  void SetUp() override {
    doorkit::DoorSetColor(14, 1);
    doorkit::DoorWriteLn("Before chat");
    doorkit::DoorWrite("cursor here");
    before_ = Screen4000();
  }
  // Runs chat with the sysop typing `keys`; `during` holds the screen once they are
  // used up, then Esc ends chat.
  void Chat(const std::string& keys) {
    h_.Type(keys);
    WhenIdle([this] { during_ = Screen4000(); }, "\x1b");
    doorkit::DoorChat();
  }
  std::string Row(int y) const { return during_.empty() ? "" : RowOf(during_, y); }
  static std::string RowOf(const std::string& screen, int y) {
    std::string r;
    for (int x = 0; x < 80; ++x) r.push_back(screen[((y - 1) * 80 + x) * 2]);
    while (!r.empty() && r.back() == ' ') r.pop_back();
    return r;
  }
  uint8_t AttrDuring(int x, int y) const {
    return static_cast<uint8_t>(during_[((y - 1) * 80 + (x - 1)) * 2 + 1]);
  }

  DoorHarness h_;
  std::string before_, during_;
};

TEST_F(SplitChat, DividerSysopColourAndTheScreenComesBack) {
  Chat("Hello");
  EXPECT_EQ(Row(11).substr(0, 32), std::string(32, '\xcd'));
  EXPECT_EQ(Row(11).substr(32, 13), "[ Chat Mode ]");
  EXPECT_EQ(Row(11).substr(45), std::string(35, '\xcd'));
  EXPECT_EQ(AttrDuring(1, 11), 0x0E);
  EXPECT_EQ(AttrDuring(33, 11), 0x0E);
  EXPECT_EQ(AttrDuring(34, 11), 0x0A);
  EXPECT_EQ(AttrDuring(45, 11), 0x0E);
  EXPECT_EQ(Row(1), "Hello");
  EXPECT_EQ(AttrDuring(1, 1), 0x0F);
  // Afterwards rows 1-23 are as they were (the last two cells of row 23 are not
  // rewritten), the status rows redrawn, the cursor and colour back.
  std::string after = Screen4000();
  EXPECT_EQ(after.substr(0, 22 * 160), before_.substr(0, 22 * 160));
  EXPECT_EQ(after.substr(22 * 160, 78 * 2), before_.substr(22 * 160, 78 * 2));
  EXPECT_EQ(doorkit::LocalWhereX(), 12);
  EXPECT_EQ(doorkit::LocalWhereY(), 2);
  EXPECT_EQ(doorkit::CurrentAttr(), 0x1E);
  EXPECT_FALSE(doorkit::ChatActive());
}

TEST_F(SplitChat, AWordPastColumn79MovesToTheNextRow) {
  Chat(std::string(70, 'a') + " bcdefghijk");
  EXPECT_EQ(Row(1), std::string(70, 'a'));
  EXPECT_EQ(Row(2), "bcdefghijk");
}

TEST_F(SplitChat, ARowWithoutABlankBreaksAfterColumn79) {
  Chat(std::string(79, 'x') + "yz");
  EXPECT_EQ(Row(1), std::string(79, 'x'));
  EXPECT_EQ(Row(2), "yz");
}

TEST_F(SplitChat, SpaceInColumn79StartsANewLineAndBackspaceStopsAtColumn1) {
  Chat(std::string(78, 'x') + " \b\bq");
  EXPECT_EQ(Row(1), std::string(78, 'x'));
  EXPECT_EQ(Row(2), "q");
}

TEST_F(SplitChat, TheEleventhRowScrollsTheHalf) {
  std::string keys;
  for (int i = 1; i <= 10; ++i) keys += "line " + std::to_string(i) + "\r";
  Chat(keys + "X");
  EXPECT_EQ(Row(1), "line 7");
  EXPECT_EQ(Row(4), "line 10");
  EXPECT_EQ(AttrDuring(1, 4), 0x0F);
  EXPECT_EQ(Row(5), "X");
  for (int y = 6; y <= 10; ++y) EXPECT_EQ(Row(y), "") << y;
  EXPECT_EQ(Row(11).substr(32, 13), "[ Chat Mode ]");
}

TEST(ChatWrapWord, CarriesTheLastWord) {
  DoorHarness h;
  struct Case {
    std::string line;
    uint8_t c;
    std::string carry, kept;
  } cases[] = {
      {"one two", 'x', "twox", "one"},
      {"nospace", 'x', "x", "nospace"},
      {"one two", ' ', "", "one two"},
      {"trailing ", 'x', "x", "trailing"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::string line = c.line, carry;
    doorkit::ChatWrapWord(line, c.c, carry);
    EXPECT_EQ(carry, c.carry);
    EXPECT_EQ(line, c.kept);
  }
}

// A caller on a socketpair, as a BBS hands one to the door.
class RemoteCaller : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(doorkit::ComPortOpen()); }
  void CallerTypes(const std::string& s) { line_.Send(s); }
  std::string CallerSees() { return line_.Received(); }

  DoorHarness h_;
  testsupport::CallerLine line_{2, 38400};
};

TEST_F(RemoteCaller, SplitChatPutsTheCallerInTheLowerHalf) {
  CallerTypes("hi there\x1b!");
  h_.Type("yo");
  std::string during;
  // The sysop's keys come first; the caller's when no local key waits.
  platform::KeyboardIdleHookForTest([&] {
    if (doorkit::CallerKeyWaiting()) return;
    platform::KeyboardIdleHookForTest(nullptr);
    during = Screen4000();
    platform::KeyboardInjectForTest("\x1b");
  });
  doorkit::DoorChat();
  ASSERT_FALSE(during.empty());
  auto row = [&](int y) { return std::string(during.substr((y - 1) * 160, 160)); };
  EXPECT_EQ(row(1).substr(0, 4), "y\x0fo\x0f");
  EXPECT_EQ(row(12).substr(0, 2), "h\x0b");
  std::string caller_seen = CallerSees();
  // The chat screen starts on a cleared screen with the cursor home in every terminal.
  EXPECT_EQ(caller_seen.rfind("\x1b[2J\x1b[H\x1b[11;1H", 0), 0u) << caller_seen.substr(0, 20);
  EXPECT_NE(caller_seen.find("\x1b[0;1;36;40m\x1b[12;1Hhi there"), std::string::npos);
  EXPECT_NE(caller_seen.find("\x1b!"), std::string::npos);  // the caller's Esc is text
  EXPECT_NE(caller_seen.find("\xcd\xcd\xcd"), std::string::npos);
}

TEST_F(RemoteCaller, LineChatWithoutAnsi) {
  doorkit::Session().AnsiGraphics = false;
  // The ANSI probe gets no answer; then the caller and the sysop each say something.
  std::string status_row;
  int step = 0;
  platform::KeyboardIdleHookForTest([&] {
    int64_t now = platform::MonotonicMs();
    if (step == 0 && now > 4000) {
      step = 1;
      CallerTypes("hi\r");
    } else if (step == 1 && !doorkit::CallerKeyWaiting()) {
      step = 2;
      platform::KeyboardInjectForTest("yo\r");
    } else if (step == 2 && now > 70000) {
      step = 3;
      status_row = DoorHarness::Row(24);
      platform::KeyboardInjectForTest("\x1b");
      platform::KeyboardIdleHookForTest(nullptr);
    }
  });
  doorkit::DoorChat();
  EXPECT_EQ(DoorHarness::RowText(1), "");  // the screen came back
  std::string seen = CallerSees();
  EXPECT_NE(seen.find("\r\nChat mode entered..........\r\n\r\nhi\r\n\r\nyo\r\n\r\n"),
            std::string::npos)
      << seen;
  EXPECT_NE(seen.find("Chat mode ended.........."), std::string::npos);
  EXPECT_EQ(seen.find("\x1b[0"), std::string::npos);  // no colour codes without ANSI
  EXPECT_NE(status_row.find("Time On  :   1"), std::string::npos) << status_row;
}

// The caller's Enter as CR LF or a lone LF is one Enter, and DEL its backspace, in
// line chat too.
TEST_F(RemoteCaller, LineChatTakesTheCallersEnterFormsAndDel) {
  doorkit::Session().AnsiGraphics = false;
  int step = 0;
  platform::KeyboardIdleHookForTest([&] {
    if (step == 0 && platform::MonotonicMs() > 4000) {
      step = 1;
      CallerTypes("a\r\nbc\x7f\n");
    } else if (step == 1 && !doorkit::CallerKeyWaiting()) {
      platform::KeyboardInjectForTest("\x1b");
      platform::KeyboardIdleHookForTest(nullptr);
    }
  });
  doorkit::DoorChat();
  std::string seen = CallerSees();
  EXPECT_NE(seen.find("\r\n\r\na\r\n\r\nbc\b\r\n\r\n"), std::string::npos) << seen;
}

// Line chat (no ANSI) and split-screen chat (ANSI): a caller who hangs up while nobody
// types ends the program, and the node is free again.
class CallerHangsUpInChat : public RemoteCaller, public ::testing::WithParamInterface<bool> {};

TEST_P(CallerHangsUpInChat, EndsTheProgram) {
  doorkit::Session().AnsiGraphics = GetParam();
  platform::KeyboardIdleHookForTest([&] {
    if (platform::MonotonicMs() > 4000 && !line_.HungUp()) line_.HangUp();
  });
  EXPECT_EQ(h_.Run([] { doorkit::DoorChat(); }), 0);
}
INSTANTIATE_TEST_SUITE_P(Chats, CallerHangsUpInChat, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "SplitScreen" : "Line"; });

}  // namespace
