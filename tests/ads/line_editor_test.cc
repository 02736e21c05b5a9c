#include "ads/line_editor.h"

#include "ads_fixture.h"
#include "doorkit/local_screen.h"
#include "platform/keyboard.h"

namespace adstest {
namespace {

using LineEditorTest = AdsTest;

enum class Editor { kHeading, kFirst, kNext, kLast, kShort40 };

TEST_F(LineEditorTest, TypingWrappingAndEnding) {
  std::string a70(70, 'a');
  std::string x63(63, 'x');
  struct Case {
    const char* name;
    Editor editor;
    std::string carry_in;
    std::string keys;
    std::string result;
    std::string carry_out;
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
       "a~\x01"
       "b\r",
       "ab", "", "ab", 2},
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
    platform::KeyboardResetForTest();
    doorkit::DoorClearScreen();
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
    EXPECT_EQ(testsupport::DoorHarness::Attr(1, 1) & 0x0F, 15);
  }
}

}  // namespace
}  // namespace adstest
