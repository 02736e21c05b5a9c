// The caller's character set on a real line: what a UTF-8 caller and an 8-bit CP437
// caller receive for the door's bytes, and what the door reads for what they type.
#include "doorkit/caller_charset.h"

#include <optional>
#include <string>

#include "doorkit/serial_driver.h"
#include "gtest/gtest.h"
#include "platform/serial_line.h"
#include "support/caller_line.h"
#include "support/fd_io.h"
#include "support/layer_test.h"

namespace {

using doorkit::CallerCharset;
using testsupport::Drain;

// What the door has sent: its gathered output first handed to the line.
std::string SentToCaller(int fd, int wait_ms = 50) {
  doorkit::ComFlush();
  return Drain(fd, wait_ms);
}
using testsupport::WriteAll;

// Plays the caller on the far end of a serial line: tests put raw bytes into peer_ and read the
// door's output from it. The peer_ descriptor comes from line_ and is usable only while line_
// lives.
class CallerCharsetTest : public testsupport::DoorkitTest {
 protected:
  void SetUp() override {
    testsupport::DoorkitTest::SetUp();
    // Built here and not with the fixture, so that the base SetUp runs first; the port can be
    // opened only once the line is there.
    line_.emplace(1);
    peer_ = line_->caller_fd();
    ASSERT_TRUE(doorkit::ComPortOpen());
  }
  void TearDown() override {
    line_.reset();
    testsupport::DoorkitTest::TearDown();
  }
  // What the door reads when the caller's bytes come one read at a time each.
  std::string TypedSplit(const std::string& bytes) {
    // Keys are collected after every byte, so a character of several bytes appears only with its
    // last one: for C3 A9 the first pass adds nothing and the second adds 0x82.
    std::string keys;
    for (char c : bytes) {
      WriteAll(peer_, std::string(1, c));
      doorkit::ComWaitInput(20);  // a socketpair has the byte at once
      while (doorkit::ComCharReady()) keys.push_back(static_cast<char>(doorkit::ComReadChar()));
    }
    return keys;
  }
  std::string TypedWhole(const std::string& bytes) {
    WriteAll(peer_, bytes);
    std::string keys;
    // All the rounds run even when one finds no key, so a late or surplus key still shows up in
    // the result.
    for (int i = 0; i < 20; ++i) {
      doorkit::ComWaitInput(5);
      while (doorkit::ComCharReady()) keys.push_back(static_cast<char>(doorkit::ComReadChar()));
    }
    return keys;
  }
  std::optional<testsupport::CallerLine> line_;
  int peer_ = -1;
};

TEST_F(CallerCharsetTest, OutputToEachKindOfCaller) {
  const std::string door_text = "\x1b[0;1;33;40m\xcd\xcd[ Caf\x82 ]\xcd\r\n\x07";
  doorkit::ComWrite(door_text);
  EXPECT_EQ(SentToCaller(peer_), door_text) << "an 8-bit caller gets the bytes as they are";

  doorkit::SetCallerCharset(CallerCharset::kUtf8);
  doorkit::ComWrite(door_text);
  doorkit::ComWriteChar(0xb3);
  doorkit::ComWriteChar('x');
  // Only the bytes from 0x80 up change: 0xcd becomes E2 95 90 and 0x82 becomes C3 A9, while the
  // colour sequence, CR LF and BEL pass through. ComWriteChar converts as well, 0xb3 giving E2 94
  // 82.
  EXPECT_EQ(SentToCaller(peer_),
            "\x1b[0;1;33;40m\xe2\x95\x90\xe2\x95\x90[ Caf\xc3\xa9 ]\xe2\x95\x90\r\n\x07"
            "\xe2\x94\x82x");
}

TEST_F(CallerCharsetTest, InputFromAUtf8CallerWholeAndSplitAcrossReads) {
  doorkit::SetCallerCharset(CallerCharset::kUtf8);
  struct Case {
    const char* name;
    std::string typed;
    // In CP437, so a typed C3 9F is expected as 0xe1.
    std::string keys;
  } cases[] = {
      {"ascii and control codes", "ab\r\x08\x1b[A\x7f", "ab\r\x08\x1b[A\x7f"},
      {"accented letters and box lines", "Caf\xc3\xa9 \xe2\x95\x90\xc3\x9f", "Caf\x82 \xcd\xe1"},
      {"no CP437 glyph: dropped", "a\u20acb\U0001f600c", "abc"},
      {"a glyph of a control code is not that code", "\xe2\x98\xba\xe2\x99\xa5z", "z"},
      {"invalid bytes dropped, the key after them kept", "\xff\xc0\xaf\xe2\x95q\x80", "q"},
      {"a latin-1 byte is not a character", "\xe9\r", "\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one line with no reset between them, so half a character left pending by one
    // would spoil the next. In the invalid-bytes case, q cuts off the unfinished E2 95 and must
    // still arrive.
    EXPECT_EQ(TypedWhole(c.typed), c.keys);
    EXPECT_EQ(TypedSplit(c.typed), c.keys);
  }
}

TEST_F(CallerCharsetTest, A8BitCallersBytesArriveAsTheyAre) {
  std::string all;
  for (int b = 0; b < 256; ++b) {
    // XON and XOFF are flow control characters, so they are left out; the other 254 values, 0
    // included, must come back unchanged.
    if (b != doorkit::kXon && b != doorkit::kXoff) all.push_back(static_cast<char>(b));
  }
  EXPECT_EQ(TypedWhole(all), all);
}

TEST_F(CallerCharsetTest, AHalfCharacterNeverHoldsUpTheKeysBeforeIt) {
  doorkit::SetCallerCharset(CallerCharset::kUtf8);
  // E2 95 is the first two of the three bytes of a box line. They must neither count as a key nor
  // be lost, since the 0x90 sent later completes them to 0xcd.
  WriteAll(peer_, "ok\xe2\x95");
  std::string keys;
  for (int i = 0; i < 20; ++i) {
    doorkit::ComWaitInput(5);
    while (doorkit::ComCharReady()) keys.push_back(static_cast<char>(doorkit::ComReadChar()));
  }
  EXPECT_EQ(keys, "ok");
  EXPECT_FALSE(doorkit::ComCharReady());
  EXPECT_EQ(TypedWhole("\x90"), "\xcd") << "the rest of the character completes it";
}

}  // namespace
