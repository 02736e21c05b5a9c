// Chat end to end: the built door with the sysop on a pty and the caller on a
// socketpair, the caller's screen rendered by tmux.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "e2e/door_test.h"
#include "support/tmux.h"

namespace {

using namespace e2e;

class CallerLine {
 public:
  CallerLine() {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) std::abort();
    door_end = sv[0];
    caller = sv[1];
  }
  ~CallerLine() {
    if (door_end >= 0) close(door_end);
    close(caller);
  }
  void Type(const std::string& s) {
    if (write(caller, s.data(), s.size()) != static_cast<ssize_t>(s.size())) std::abort();
  }
  // Everything the door sent so far.
  const std::string& Seen() {
    char buf[8192];
    ssize_t n;
    while ((n = recv(caller, buf, sizeof buf, MSG_DONTWAIT)) > 0) {
      seen.append(buf, static_cast<size_t>(n));
    }
    return seen;
  }
  int door_end = -1, caller = -1;
  std::string seen;
};

class ChatSession : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    testsupport::CopyExamples(dir_.path());
    WriteNode1(dir_, "GAP", "Chat BBS", "DOOR.SYS", kDoorSys);
    dump_ = dir_.File("screen.txt");
    door_ = std::make_unique<PtyProcess>(
        std::vector<std::string>{ZORVIK_BIN, "door.cfg"}, dir_.path(),
        testsupport::EnvList{{"ZORVIK_SCREEN_DUMP", dump_}, {"ZORVIK_COM1", "fd:3"}}, 80, 25,
        line_.door_end);
    close(line_.door_end);
    line_.door_end = -1;
  }
  // Waits for the door's screen to show `text`, reading the caller's line meanwhile
  // so the door is never held up by a full line.
  bool WaitDump(const std::string& text) {
    return testsupport::WaitForFile(
        dump_,
        [&](const std::string& d) {
          line_.Seen();
          return DumpHas(d, text);
        },
        kTimeoutMs, door_.get());
  }
  bool WaitCaller(const std::string& text) {
    for (int i = 0; i < kTimeoutMs / 20; ++i) {
      if (line_.Seen().find(text) != std::string::npos) return true;
      door_->WaitFor([](const std::string&) { return false; }, 20);
    }
    return false;
  }
  // Rows 1-23 of the caller's screen against the door's own.
  void ExpectBothEndsAlike() {
    std::string d = ReadWholeFile(dump_);
    auto caller_screen = testsupport::RenderStream(line_.Seen());
    for (int y = 1; y <= 23; ++y) {
      SCOPED_TRACE("row " + std::to_string(y));
      EXPECT_EQ(caller_screen[y - 1], DumpRow(d, y));
    }
  }

  TempDir dir_;
  CallerLine line_;
  std::string dump_;
  std::unique_ptr<PtyProcess> door_;
};

TEST_F(ChatSession, SplitScreenAtBothEndsAndBackAsBefore) {
  ASSERT_TRUE(WaitCaller("Enter an Option: ")) << line_.Seen();
  ASSERT_TRUE(WaitDump("Enter an Option:"));
  std::string before = ReadWholeFile(dump_);
  ExpectBothEndsAlike();

  door_->Send("\x1b[21~");  // F10
  ASSERT_TRUE(WaitDump("[ Chat Mode ]"));
  door_->Send("Hello caller");
  ASSERT_TRUE(WaitDump("Hello caller"));
  line_.Type("Hi sysop");
  ASSERT_TRUE(WaitDump("Hi sysop"));
  door_->Send(std::string(" ").append(62, 'w').append(" wrapped"));
  ASSERT_TRUE(WaitDump("wrapped"));
  std::string during = ReadWholeFile(dump_);
  EXPECT_NE(DumpRow(during, 25).find("[ESC] Ends Chat"), std::string::npos) << "how chat ends";
  EXPECT_EQ(DumpRow(during, 1), "Hello caller " + std::string(62, 'w'));
  EXPECT_EQ(DumpRow(during, 2), "wrapped");
  EXPECT_EQ(DumpAttr(during, 1, 1), 0x0F);
  EXPECT_EQ(DumpAttr(during, 1, 12), 0x0B);
  EXPECT_EQ(DumpAttr(during, 1, 11), 0x0E);
  EXPECT_EQ(DumpRow(during, 11).substr(DumpRow(during, 11).find('[')),
            "[ Chat Mode ]" + DumpRow(during, 11).substr(DumpRow(during, 11).find(']') + 1));
  ExpectBothEndsAlike();

  // The caller's Esc is written like any other byte (the local screen shows its glyph
  // with the byte after it); it does not end chat.
  line_.Type("\x1b.");
  ASSERT_TRUE(WaitDump("Hi sysop\xe2\x86\x90."));
  door_->Send("\x1b");  // the sysop's Esc does
  ASSERT_TRUE(testsupport::WaitForFile(
      dump_, [](const std::string& d) { return !DumpHas(d, "[ Chat Mode ]"); }, kTimeoutMs,
      door_.get()));
  std::string after = ReadWholeFile(dump_);
  for (int y = 1; y <= 22; ++y) EXPECT_EQ(DumpRow(after, y), DumpRow(before, y)) << y;
  EXPECT_NE(DumpRow(after, 25).find("[HOME] For Help"), std::string::npos);
  ExpectBothEndsAlike();

  line_.Type("q");
  EXPECT_EQ(door_->Wait(kTimeoutMs), 0);
}

// The sysop's terminal closes during chat: nobody is left to press Esc, so chat ends
// as after it and the caller goes on at the menu.
TEST_F(ChatSession, SysopTerminalClosingEndsChatAndTheCallerGoesOn) {
  ASSERT_TRUE(WaitCaller("Enter an Option: "));
  door_->Send("\x1b[21~");  // F10
  ASSERT_TRUE(WaitDump("[ Chat Mode ]"));
  door_->CloseTerminal();
  ASSERT_TRUE(testsupport::WaitForFile(
      dump_,
      [&](const std::string& d) {
        line_.Seen();
        return !DumpHas(d, "[ Chat Mode ]") && DumpHas(d, "Enter an Option:");
      },
      kTimeoutMs, door_.get()));
  line_.Type("r");
  ASSERT_TRUE(WaitDump("In which area would you like to view the ads?"));
  line_.Type("qq");
  EXPECT_EQ(door_->Wait(kTimeoutMs), 0);
}

TEST_F(ChatSession, TheEleventhRowScrollsAHalfAtBothEnds) {
  ASSERT_TRUE(WaitCaller("Enter an Option: "));
  door_->Send("\x1b[21~");
  ASSERT_TRUE(WaitDump("[ Chat Mode ]"));
  std::string lines;
  for (int i = 1; i <= 10; ++i) lines += "caller line " + std::to_string(i) + "\r";
  line_.Type(lines + "after");
  ASSERT_TRUE(WaitDump("after"));
  std::string d = ReadWholeFile(dump_);
  EXPECT_EQ(DumpRow(d, 12), "caller line 7");
  EXPECT_EQ(DumpRow(d, 15), "caller line 10");
  EXPECT_EQ(DumpRow(d, 16), "after");
  EXPECT_EQ(DumpRow(d, 17), "");
  EXPECT_EQ(DumpAttr(d, 1, 15), 0x0B);
  ExpectBothEndsAlike();
  door_->Send("\x1b");
  ASSERT_TRUE(testsupport::WaitForFile(
      dump_, [](const std::string& dd) { return !DumpHas(dd, "[ Chat Mode ]"); }, kTimeoutMs,
      door_.get()));
  line_.Type("q");
  EXPECT_EQ(door_->Wait(kTimeoutMs), 0);
}

TEST_F(ChatSession, FloodsFromBothEndsLeaveChatAndTheDoorWorking) {
  ASSERT_TRUE(WaitCaller("Enter an Option: "));
  door_->Send("\x1b[21~");
  ASSERT_TRUE(WaitDump("[ Chat Mode ]"));
  std::string flood;
  uint32_t x = 7;
  for (int i = 0; i < 30000; ++i) {
    x = x * 1103515245 + 12345;
    flood.push_back(static_cast<char>(x >> 16));
  }
  line_.Type(flood);
  door_->Send(std::string(2000, 'k'));  // a key held down
  // An 'x' ends whatever sequence the random bytes left open.
  line_.Type("x\r\rENDOFFLOOD");
  ASSERT_TRUE(WaitDump("ENDOFFLOOD"));
  door_->Send("\x1b");
  ASSERT_TRUE(testsupport::WaitForFile(
      dump_, [](const std::string& dd) { return DumpHas(dd, "Enter an Option:"); }, kTimeoutMs,
      door_.get()));
  line_.Type("q");
  EXPECT_EQ(door_->Wait(kTimeoutMs), 0);
  EXPECT_TRUE(DumpHas(ReadWholeFile(dump_), "Returning to Chat BBS"));
}

TEST_F(ChatSession, HotKeysFromTheCallersLineDoNothing) {
  ASSERT_TRUE(WaitCaller("Enter an Option: "));
  // F10, Alt-D, F9 as terminal sequences and as PC scan codes.
  line_.Type(
      std::string("\x1b[21~\x1b"
                  "d\x1b[20~\0\x44\0\x20\0\x43",
                  17));
  door_->WaitFor([](const std::string&) { return false; }, 500);
  std::string d = ReadWholeFile(dump_);
  EXPECT_FALSE(DumpHas(d, "Chat Mode"));
  EXPECT_FALSE(DumpHas(d, "dropped to DOS"));
  line_.Type("q");
  EXPECT_EQ(door_->Wait(kTimeoutMs), 0);
  EXPECT_TRUE(DumpHas(ReadWholeFile(dump_), "Returning to Chat BBS"));
}

}  // namespace
