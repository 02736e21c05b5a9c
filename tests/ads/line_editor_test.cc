/*
 * Tests the door's line editors by queuing keys, running one editor and comparing the text it
 * returns, the word it carries over, the screen row and the cursor. A table covers the separate
 * editors on the sysop's local screen. A second test feeds the carry of one line into the next and
 * also renders what the caller received, with and without ANSI. Keys an editor leaves unread stay
 * queued, so the queue is emptied before each round.
 */
#include "ads/line_editor.h"

#include "ads_fixture.h"
#include "doorkit/door_session.h"
#include "doorkit/local_screen.h"
#include "platform/keyboard.h"
#include "support/caller_line.h"
#include "support/tmux.h"

namespace adstest {
namespace {

using LineEditorTest = AdsTest;

// Selects the editor function a table row runs; kShort40 is EditShortLine with a width of 40.
enum class Editor { kHeading, kFirst, kNext, kLast, kShort40 };

TEST_F(LineEditorTest, TypingWrappingAndEnding) {
  std::string a70(70, 'a');
  // "aaa " and "bbb" with these 63 letters fill exactly 70 columns, so the "y" is the 71st
  // character and pushes the whole word to the next line.
  std::string x63(63, 'x');
  struct Case {
    const char* name;
    Editor editor;
    // Used by kNext and kLast alone; the other editors take no carry.
    std::string carry_in;
    // Some literals are split after a hex escape because a following letter such as "b" is a hex
    // digit and would be read as part of the escape.
    std::string keys;
    std::string result;
    std::string carry_out;
    // Trailing blanks do not show here: a result of "aaa " is compared with the row "aaa", while
    // the cursor column 4 still counts the blank.
    std::string row;  // what the screen line shows afterwards
    int cursor_x;     // 0-based column afterwards
  } cases[] = {
      {"plain line", Editor::kFirst, "", "Bike for sale\r", "Bike for sale", "", "Bike for sale",
       13},
      {"70-letter word", Editor::kFirst, "", a70 + "bcde", a70, "b", a70, 70},
      // The 66 backspaces move the cursor back to the word (locally they erase it).
      {"carried word", Editor::kFirst, "", "aaa bbb" + x63 + "y", "aaa ", "bbb" + x63 + "y", "aaa",
       4},
      {"blank as 71st", Editor::kFirst, "", a70 + " b", a70, "", a70, 70},
      {"enter as 71st", Editor::kFirst, "", a70 + "\rb", a70, "", a70, 70},
      {"backspace at full width", Editor::kNext, "", a70 + "\x7fz\r", std::string(69, 'a') + "z",
       "", std::string(69, 'a') + "z", 70},
      {"ignored keys", Editor::kFirst, "",
       "a\x01"
       "b\x02\r",
       "ab", "", "ab", 2},
      // The sysop's terminal sends UTF-8; the editor holds the CP437 bytes.
      {"accented letters and tilde", Editor::kFirst, "",
       "Caf\xc3\xa9 ~ na\xc3\xafve \xc3\x9c\xc3\xbf\r", "Caf\x82 ~ na\x8bve \x9a\x98", "",
       "Caf\x82 ~ na\x8bve \x9a\x98", 15},
      {"accented word carried", Editor::kFirst, "",
       std::string(66, 'a') + " ~\xc3\xa9\xc3\xa9\xc3\xa9", std::string(66, 'a') + " ",
       "~\x82\x82\x82", std::string(66, 'a'), 67},
      {"accented heading", Editor::kHeading, "",
       "\xc3\x9c"
       "ber~\r",
       "\x9a"
       "ber~",
       "",
       "\x9a"
       "ber~",
       5},
      {"backspace on empty line", Editor::kFirst, "",
       "\x7f\x7f"
       "ab\x7f"
       "c\r",
       "ac", "", "ac", 2},
      {"next line starts with the carry", Editor::kNext, "bbb", "c\r", "bbbc", "", "bbbc", 4},
      {"blank stays at the end of the line", Editor::kNext, "", "ab" + std::string(67, 'c') + " de",
       "ab" + std::string(67, 'c') + " ", "d", "ab" + std::string(67, 'c'), 70},
      {"line 5 ends by itself", Editor::kLast, "", a70 + "Z", a70, "", a70, 70},
      {"line 5 counts the carry", Editor::kLast, "bbb", std::string(67, 'c') + "Z",
       "bbb" + std::string(67, 'c'), "", "bbb" + std::string(67, 'c'), 70},
      {"heading ends by itself", Editor::kHeading, "", std::string(31, 'h'), std::string(30, 'h'),
       "", std::string(30, 'h'), 30},
      // A short answer takes no key past its width, and only Enter ends it.
      {"short answer full", Editor::kShort40, "", std::string(42, 's') + " \x7ft\r",
       std::string(39, 's') + "t", "", std::string(39, 's') + "t", 40},
      {"short answer", Editor::kShort40, "", "mountain bike\r", "mountain bike", "",
       "mountain bike", 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The 70-letter word case returns at "b" and leaves "cde" unread, which would otherwise be
    // typed into the next case.
    testsupport::DoorHarness::DropTypedKeys();
    doorkit::DoorClearScreen();
    // Stale values make an editor that never delivers a result fail the comparison. Editors
    // without a carry set it to empty themselves below.
    ads::EditedLine got{"stale", "stale"};
    Type(c.keys);
    RunOk([&] {
      switch (c.editor) {
        case Editor::kHeading:
          got = {ads::EditHeadingLine(), ""};
          break;
        case Editor::kFirst:
          got = ads::EditFirstLine();
          break;
        case Editor::kNext:
          got = ads::EditNextLine(c.carry_in);
          break;
        case Editor::kLast:
          got = {ads::EditLastLine(c.carry_in), ""};
          break;
        case Editor::kShort40:
          got = {ads::EditShortLine(40), ""};
          break;
      }
    });
    EXPECT_EQ(got.LineResult, c.result);
    EXPECT_EQ(got.WrapCarry, c.carry_out);
    EXPECT_EQ(testsupport::DoorHarness::RowText(1), c.row);
    EXPECT_EQ(doorkit::LocalWhereX() - 1, c.cursor_x);
    // The low four bits of the attribute are the foreground colour; 15 is bright white.
    EXPECT_EQ(testsupport::DoorHarness::Attr(1, 1) & 0x0F, 15);
  }
}

// The caller's terminal only moves its cursor on a backspace: the word carried on to
// the next line must be blanked on the caller's line above as it is on the sysop's.
TEST_F(LineEditorTest, TheCarriedWordLeavesTheCallersLineToo) {
  if (!testsupport::TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  const std::string word = "bbb" + std::string(63, 'x');
  for (bool ansi : {true, false}) {
    SCOPED_TRACE(ansi ? "ANSI caller" : "plain caller");
    testsupport::CallerLine line(1, 38400);
    doorkit::Session().AnsiGraphics = ansi;
    testsupport::DoorHarness::DropTypedKeys();
    doorkit::DoorClearScreen();
    line.Received();  // the caller's screen starts here, at its top left
    Type("aaa " + word + "y" + "z\r");
    ads::EditedLine first;
    RunOk([&] {
      doorkit::DoorWrite("Line 1: ");
      first = ads::EditFirstLine();
      doorkit::DoorWriteLn("");
      doorkit::DoorWrite("Line 2: ");
      // The returned line is not needed; the rows on both screens show the carry and what was
      // typed after it.
      ads::EditNextLine(first.WrapCarry);
    });
    EXPECT_EQ(first.LineResult, "aaa ");
    // These rows count from 0, while RowText counts from 1, so rows[0] is compared with
    // RowText(1).
    std::vector<std::string> rows = testsupport::RenderStream(line.Received());
    EXPECT_EQ(rows[0], "Line 1: aaa");
    EXPECT_EQ(rows[1], "Line 2: " + word + "yz");
    EXPECT_EQ(testsupport::DoorHarness::RowText(1), rows[0]);
    EXPECT_EQ(testsupport::DoorHarness::RowText(2), rows[1]);
  }
}

}  // namespace
}  // namespace adstest
