/*
 * Exercises the door's text output, colours and line input by checking the emulated local screen
 * and the exact bytes that reach a simulated caller. A test builds a DoorHarness, queues any
 * keystrokes, calls the Door functions and then inspects both ends. The functions share session
 * state such as AnsiGraphics and the current colour, so a test that switches ANSI off changes how
 * its later calls behave.
 */
#include "doorkit/console.h"

#include <gtest/gtest.h>

#include "doorkit/caller_charset.h"
#include "doorkit/door_session.h"
#include "doorkit/local_screen.h"
#include "doorkit/serial_driver.h"
#include "platform/serial_line.h"
#include "support/caller_line.h"
#include "support/door_harness.h"
#include "support/enter_forms.h"

namespace {

using testsupport::DoorHarness;

// An attribute byte is background times 16 plus foreground. For 4 on 9 that is 0x94: the
// background's high bit turns into blink (5), the remaining 1 into 44, and foreground 4 into 31.
// Foregrounds from 8 up add bold, so 14 gives 1;33.
TEST(AnsiColorSeq, MatchesTheRemoteSequences) {
  struct Case {
    int fg, bg;
    const char* seq;
  } cases[] = {
      {14, 0, "\x1b[0;1;33;40m"}, {7, 0, "\x1b[0;37;40m"}, {15, 0, "\x1b[0;1;37;40m"},
      {4, 9, "\x1b[0;5;31;44m"},  {1, 7, "\x1b[0;34;47m"}, {0, 15, "\x1b[0;5;30;47m"},
      {11, 0, "\x1b[0;1;36;40m"}, {6, 2, "\x1b[0;33;42m"}, {13, 5, "\x1b[0;1;35;45m"},
  };
  for (const auto& c : cases) {
    // Skipping the escape byte keeps a failure's trace from changing the terminal's colour.
    SCOPED_TRACE(c.seq + 1);
    EXPECT_EQ(doorkit::AnsiColorSeq(static_cast<uint8_t>(c.bg * 16 + c.fg)), c.seq);
  }
}

TEST(Console, SetColorRunsTheSequenceThroughTheLocalInterpreter) {
  DoorHarness h;
  doorkit::DoorSetColor(4, 9);
  EXPECT_EQ(doorkit::CurrentAttr(), 0x94);
  EXPECT_EQ(doorkit::DoorGetFg(), 4);
  EXPECT_EQ(doorkit::DoorGetBg(), 9);
  doorkit::Session().AnsiGraphics = false;
  doorkit::DoorSetColor(14, 0);
  EXPECT_EQ(doorkit::CurrentAttr(), 0x94);  // no ANSI: nothing at all
  doorkit::DoorGotoXY(10, 5);
  EXPECT_EQ(doorkit::LocalWhereX(), 1);
  EXPECT_EQ(doorkit::LocalWhereY(), 1);
}

TEST(Console, WriteLnBreaksTheLineInGreyAndRestoresTheColour) {
  DoorHarness h;
  doorkit::DoorSetColor(14, 0);
  // Row 23 is the last row above the status rows, so the line break has to scroll and "Hi" ends up
  // on row 22.
  doorkit::DoorGotoXY(1, 23);
  doorkit::DoorWriteLn("Hi");
  // The row scrolled in at the bottom is blank grey on black; the colour is back.
  EXPECT_EQ(DoorHarness::RowText(22), "Hi");
  EXPECT_EQ(DoorHarness::Attr(1, 22), 0x0E);
  EXPECT_EQ(DoorHarness::Attr(1, 23), 0x07);
  EXPECT_EQ(doorkit::CurrentAttr(), 0x0E);
  EXPECT_EQ(DoorHarness::RowText(24).substr(0, 9), " JOHN DOE");  // status rows stay
}

TEST(Console, GotoAndClearScreen) {
  DoorHarness h;
  doorkit::DoorGotoXY(10, 5);
  EXPECT_EQ(doorkit::LocalWhereX(), 10);
  EXPECT_EQ(doorkit::LocalWhereY(), 5);
  doorkit::DoorWrite("text");
  doorkit::DoorClearScreen();
  EXPECT_EQ(DoorHarness::RowText(5), "");
  doorkit::Session().AnsiGraphics = false;
  doorkit::DoorWrite("more");
  doorkit::DoorClearScreen();  // a form feed clears the local window too
  EXPECT_EQ(DoorHarness::RowText(1), "");
  EXPECT_NE(DoorHarness::RowText(25), "");
}

TEST(Console, WriteIntPrintsSignedDecimal) {
  DoorHarness h;
  doorkit::DoorWriteInt(-32768);
  doorkit::DoorWrite(" ");
  doorkit::DoorWriteLnInt(0);
  EXPECT_EQ(DoorHarness::RowText(1), "-32768 0");
}

TEST(Console, ReadIntConvertsLikeTheDoor) {
  // The number is parsed as 32 bits and then cut to its low 16: 70000 - 65536 = 4464, and
  // 2147483647 ends in 0xFFFF, which is -1. Text that does not parse gives 0; a trailing blank is
  // enough for that, while a leading one is skipped.
  struct Case {
    const char* typed;
    int16_t value;
  } cases[] = {
      {" 12", 12}, {"12 ", 0},      {"$1F", 31},       {"$1f", 31},        {"-5", -5},
      {"+7", 7},   {"70000", 4464}, {"", 0},           {"abc", 0},         {"1x", 0},
      {"-", 0},    {"$", 0},        {"4294967296", 0}, {"2147483647", -1}, {"-2147483648", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(doorkit::ConvertReadInt(c.typed), c.value);
  }
  DoorHarness h;
  h.Type("4x\b2\r");
  EXPECT_EQ(doorkit::DoorReadInt(), 42);
  EXPECT_EQ(DoorHarness::RowText(1), "42");
}

TEST(Console, ReadLineEditsEchoesAndKeepsAt255) {
  DoorHarness h;
  // The two backspaces on the empty line must do nothing; the third removes the b.
  h.Type("\b\bab\bc\r");
  std::string s;
  doorkit::DoorReadLine(s);
  EXPECT_EQ(s, "ac");
  EXPECT_EQ(DoorHarness::RowText(1), "ac");
  EXPECT_EQ(doorkit::LocalWhereY(), 2);

  h.Type(std::string(260, 'x') + "\r");
  doorkit::DoorReadLine(s);
  EXPECT_EQ(s.size(), 255u);
}

// An answer typed with accented letters and ~ keeps their CP437 bytes, from the sysop's
// UTF-8 terminal, an 8-bit caller and a UTF-8 caller alike; each caller gets the echo
// in its own coding.
TEST(Console, ReadLineKeepsAccentedLettersFromEitherKeyboard) {
  // The literal is split because \x9a followed by b and e would be read as one longer hex escape.
  const std::string answer =
      "Caf\x82 ~ na\x8bve \x9a"
      "ber";
  const std::string utf8 =
      "Caf\xc3\xa9 ~ na\xc3\xafve \xc3\x9c"
      "ber";
  struct Case {
    const char* who;
    std::string local, caller;  // what each keyboard sends
    bool utf8_caller;
    std::string echo;  // what the caller's line gets back
  } cases[] = {
      {"the sysop", utf8 + "\r", "", false, answer + "\r\n"},
      {"an 8-bit caller", "", answer + "\r", false, answer + "\r\n"},
      {"a UTF-8 caller", "", utf8 + "\r", true, utf8 + "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.who);
    DoorHarness h;
    testsupport::CallerLine caller(4, 2400);
    doorkit::Session().AnsiGraphics = false;
    if (c.utf8_caller) doorkit::SetCallerCharset(doorkit::CallerCharset::kUtf8);
    h.Type(c.local);
    caller.Send(c.caller);
    std::string s;
    doorkit::DoorReadLine(s);
    EXPECT_EQ(s, answer);
    EXPECT_EQ(DoorHarness::RowText(1), answer);
    EXPECT_EQ(caller.Received(), c.echo);
  }
}

TEST(Console, WriteLnByteStreamAtTheCallersEnd) {
  DoorHarness h;
  testsupport::CallerLine caller(4, 2400);
  ASSERT_TRUE(doorkit::ComPortOpen());
  doorkit::DoorSetColor(14, 0);
  ASSERT_EQ(caller.Received(), "\x1b[0;1;33;40m");
  doorkit::DoorWriteLn("Hi");
  // Received returns what arrived since its previous call, so the first colour sequence is not
  // repeated here.
  EXPECT_EQ(caller.Received(), "Hi\x1b[0;37;40m\r\n\x1b[0;1;33;40m");
  EXPECT_EQ(doorkit::CurrentAttr(), 0x0E);
  doorkit::DoorGotoXY(10, 5);
  doorkit::DoorClearScreen();
  // The call takes column then row, but the sequence carries the row first: (10, 5) becomes 5;10H.
  EXPECT_EQ(caller.Received(), "\x1b[5;10H\x1b[2J\x1b[H");

  doorkit::Session().AnsiGraphics = false;
  doorkit::DoorSetColor(7, 0);
  doorkit::DoorGotoXY(1, 1);
  doorkit::DoorWriteLn("Hi");
  doorkit::DoorClearScreen();
  EXPECT_EQ(caller.Received(), "Hi\r\n\x0c");
}

// Each Enter form ends one answer and leaves nothing for the next; DEL erases, at the
// caller's end too.
TEST(Console, CallersAnswersWithEachEnterFormAndDel) {
  for (const auto& form : testsupport::kEnterForms) {
    SCOPED_TRACE(form.name);
    DoorHarness h;
    testsupport::CallerLine caller(4, 2400);
    ASSERT_TRUE(doorkit::ComPortOpen());
    doorkit::Session().AnsiGraphics = false;
    // DEL removes the 2, so the second answer is 13. A line feed left over from a CR LF would be
    // taken as an extra empty answer and read as 0.
    caller.Send("x" + form.enter +
                "12\x7f"
                "3" +
                form.enter + "7" + form.enter);
    EXPECT_EQ(doorkit::DoorReadInt(), 0);
    EXPECT_EQ(doorkit::DoorReadInt(), 13);
    std::string s;
    doorkit::DoorReadLine(s);
    EXPECT_EQ(s, "7");
    EXPECT_EQ(caller.Received(), "x\r\n12\b \b3\r\n7\r\n");
    EXPECT_EQ(DoorHarness::RowText(2), "13");
  }
}

TEST(Console, ALocalSessionSendsNothingEvenWithThePortOpen) {
  DoorHarness h;
  // Speed 0 makes the session local, so the open port alone must not cause output.
  testsupport::CallerLine caller(4, 0);
  ASSERT_TRUE(doorkit::ComPortOpen());
  doorkit::DoorSetColor(14, 0);
  doorkit::DoorWriteLn("local only");
  doorkit::DoorClearScreen();
  EXPECT_EQ(caller.Received(), "");
}

TEST(Console, SysopLineUsesTheTeletypeRulesOnly) {
  DoorHarness h;
  doorkit::SysopLine("\x07\x07\xfe Local \x1b[2J");
  // The escape sequence is shown as plain characters instead of clearing the screen, and the bells
  // take up no cells.
  EXPECT_EQ(DoorHarness::Row(1).substr(0, 12), "\xfe Local \x1b[2J");
  EXPECT_EQ(doorkit::LastSysopLine(), "\x07\x07\xfe Local \x1b[2J");
  EXPECT_EQ(doorkit::LocalWhereY(), 2);
}

}  // namespace
