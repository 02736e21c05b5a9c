/*
 * Feeds bytes to the local text screen and reads the outcome back from video memory, the
 * window-relative cursor, the hardware cursor and the current attribute. The helpers at the top
 * look at cells directly, so a check does not rely on the output code it is checking. Window,
 * colour, saved cursor and a half-read escape sequence outlast a single write, so tests go back to
 * a known state before they begin, usually through StartDoorScreen. The interpreter tests take a
 * Snapshot after writing the bytes whole and demand the same Snapshot when the bytes arrive in
 * pieces. The later tests cover raw character output, scrolling, window limits, rectangle copies
 * and what a reset forgets.
 */
#include "doorkit/local_screen.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "doorkit/reset_for_tests.h"
#include "platform/video.h"

namespace doorkit {
namespace {

using platform::kScreenBytes;
using platform::kScreenCols;
using platform::kScreenRows;

// A cell is two bytes, character first and attribute second, with rows stored one after another.
// Column 3 of row 2 is therefore at byte (80 + 2) * 2 = 164. There is no range check, so callers
// must stay within the screen.
const uint8_t* Cell(int x, int y) {  // screen coordinates from 1
  return platform::VideoMemory() + ((y - 1) * kScreenCols + (x - 1)) * 2;
}
uint8_t CharAt(int x, int y) { return Cell(x, y)[0]; }
uint8_t AttrAt(int x, int y) { return Cell(x, y)[1]; }

// The screen's characters, one line per row with trailing blanks cut and trailing
// empty rows left out.
std::string ScreenText() {
  std::vector<std::string> rows;
  for (int y = 1; y <= kScreenRows; ++y) {
    std::string row;
    for (int x = 1; x <= kScreenCols; ++x) row += static_cast<char>(CharAt(x, y));
    // On a row of nothing but blanks find_last_not_of returns npos, and npos + 1 wraps to 0, so
    // the whole row is erased. Only spaces count as blank: a NUL glyph at the end of a row stays
    // in the text.
    row.erase(row.find_last_not_of(' ') + 1);
    rows.push_back(row);
  }
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  std::string out;
  for (size_t i = 0; i < rows.size(); ++i) out += (i ? "\n" : "") + rows[i];
  return out;
}

// Everything the interpreter can change, for comparing two ways of writing the same bytes.
struct Snapshot {
  // Holds the raw cells, so colours are compared as well as characters. The saved cursor and an
  // unfinished sequence are not part of it; a difference there shows only once later bytes act on
  // it.
  std::array<uint8_t, kScreenBytes> cells;
  int x, y, hw_x, hw_y;
  uint8_t attr;
  // The defaulted comparison takes in each member, so a field added here is compared without
  // further work, but it must also be filled in Take.
  bool operator==(const Snapshot&) const = default;
};

Snapshot Take() {
  Snapshot s;
  std::memcpy(s.cells.data(), platform::VideoMemory(), kScreenBytes);
  s.x = LocalWhereX();
  s.y = LocalWhereY();
  platform::VideoGetCursor(s.hw_x, s.hw_y);
  s.attr = CurrentAttr();
  return s;
}

// The door's own layout: screen cleared, window rows 1-23, attribute 7.
void StartDoorScreen() {
  // The reset has to come first: it puts the window back to the full screen, which would undo a
  // window set before it. Setting the window also homes the cursor.
  doorkit::ResetForTests();
  LocalWindow(1, 1, 80, 23);
}

// The hardware cursor counts from 0 across the whole screen, while LocalWhereX and LocalWhereY
// count from 1 inside the window. With left = 11 and window column 3 the hardware column must be
// 11 - 1 + 3 - 1 = 12. The caller passes the window's corner, which must match the one last set.
void ExpectHardwareCursorInStep(int left, int top) {
  int hx, hy;
  platform::VideoGetCursor(hx, hy);
  EXPECT_EQ(hx, left - 1 + LocalWhereX() - 1);
  EXPECT_EQ(hy, top - 1 + LocalWhereY() - 1);
}

// ---------------------------------------------------------------------------------
// The interpreter, as a table. Every row runs written whole, byte by byte (through
// both LocalWrite and LocalWriteChar), and split in two at every point.

struct InterpreterCase {
  // The name goes into the failure trace. As the screen field holds characters only, a wrong cell
  // colour does not fail a row by itself; attr covers just the colour for later output.
  const char* name;
  std::string setup;   // written first, whole
  std::string input;   // the bytes under test
  int x, y;            // cursor afterwards, window-relative
  int attr;            // CurrentAttr afterwards
  std::string screen;  // ScreenText() afterwards
};

// Keeping ESC in a literal of its own matters: in "\x1bA" the compiler would read the A as a
// further hex digit of the escape.
std::string Esc(const std::string& s) { return "\x1b" + s; }

// Attributes are blink 0x80, background in bits 4-6, bright 0x08 and foreground in bits 0-2, so
// 1;5;36;41 gives 0x80 + 0x40 + 0x08 + 0x03 = 0xCB. Numbers wrap at 65536 (65546 becomes 10), and
// positions are then taken modulo 256 (257 becomes 1). A move that would leave the window is
// dropped, not clamped. In the buffer cases, 252 zeros and a 5 just fit and mean row 5; with 253
// zeros the 5 is lost, row 0 remains and the cursor stays put.
const InterpreterCase kInterpreterCases[] = {
    // Colours.
    {"0;1;33;44 is yellow on blue", "", Esc("[0;1;33;44m"), 1, 1, 0x1E, ""},
    {"5; sets blink then the empty parameter resets", Esc("[34m"), Esc("[5;m"), 1, 1, 0x07, ""},
    {"m without parameter leaves the colour", Esc("[1;32m"), Esc("[m"), 1, 1, 0x0A, ""},
    {"bright, blink, cyan on red", "", Esc("[1;5;36;41m"), 1, 1, 0xCB, ""},
    {"unknown colour numbers change nothing", "", Esc("[31;38;4;49m"), 1, 1, 0x04, ""},
    {"foreground keeps bright and blink", Esc("[1;5;44m"), Esc("[32m"), 1, 1, 0x9A, ""},
    {"background keeps the foreground and blink", Esc("[1;5;33m"), Esc("[46m"), 1, 1, 0xBE, ""},
    // Clears.
    {"J without parameter does nothing", "abc", Esc("[J"), 4, 1, 7, "abc"},
    {"0K does nothing", "abcdef" + Esc("[1;3H"), Esc("[0K"), 3, 1, 7, "abcdef"},
    {"2J clears the window and homes", "abc\r\n  def", Esc("[2J"), 1, 1, 7, ""},
    {"only the first number counts for J", "abc", Esc("[0;2J"), 4, 1, 7, "abc"},
    {"2;5J still clears", "abc", Esc("[2;5J"), 1, 1, 7, ""},
    {"K clears to the end of the line", "abcdef" + Esc("[1;3H"), Esc("[K"), 3, 1, 7, "ab"},
    {"form feed clears", "abc\r\ndef", "\x0c", 1, 1, 7, ""},
    // Sequences dropped, and what is shown after them.
    {"semicolon after the bracket drops the sequence", "", Esc("[;5H"), 3, 1, 7, "5H"},
    {"question mark drops the sequence", "", Esc("[?7h"), 3, 1, 7, "7h"},
    {"6n is swallowed", "", Esc("[6n"), 1, 1, 7, ""},
    {"unknown final after parameters is swallowed", "", Esc("[1;2x"), 1, 1, 7, ""},
    {"ESC as the final byte ends the sequence", "", Esc("[1") + Esc("[2C"), 4, 1, 7, "[2C"},
    {"s with a parameter is dropped", Esc("[3;4H"), Esc("[1s") + Esc("[u"), 4, 3, 7, ""},
    // Cursor positioning.
    {"10;5H", "", Esc("[10;5H"), 5, 10, 7, ""},
    {"10H goes to column 1", Esc("[3;7H"), Esc("[10H"), 1, 10, 7, ""},
    {"10;H does not move", Esc("[3;7H"), Esc("[10;H"), 7, 3, 7, ""},
    {"H homes", Esc("[3;7H"), Esc("[H"), 1, 1, 7, ""},
    {"F homes", Esc("[3;7H"), Esc("[F"), 1, 1, 7, ""},
    {"5;6F positions", "", Esc("[5;6F"), 6, 5, 7, ""},
    {"row past the window does not move", Esc("[3;7H"), Esc("[24;1H"), 7, 3, 7, ""},
    {"column past the window does not move", Esc("[3;7H"), Esc("[1;81H"), 7, 3, 7, ""},
    {"0;0H does not move", Esc("[3;7H"), Esc("[0;0H"), 7, 3, 7, ""},
    {"65535;65535H does not move", Esc("[3;7H"), Esc("[65535;65535H"), 7, 3, 7, ""},
    {"numbers wrap at 65536", "", Esc("[65546;65541H"), 5, 10, 7, ""},
    {"coordinates are handed over modulo 256", "", Esc("[257;259H"), 3, 1, 7, ""},
    {"5A on row 3 stays", Esc("[3;4H"), Esc("[5A"), 4, 3, 7, ""},
    {"A moves up one", Esc("[3;4H"), Esc("[A"), 4, 2, 7, ""},
    {"2A moves up two", Esc("[3;4H"), Esc("[2A"), 4, 1, 7, ""},
    {"A on row 1 stays", Esc("[1;4H"), Esc("[A"), 4, 1, 7, ""},
    {"B moves down", Esc("[3;4H"), Esc("[B"), 4, 4, 7, ""},
    {"20B moves down", Esc("[3;4H"), Esc("[20B"), 4, 23, 7, ""},
    {"21B would leave the window", Esc("[3;4H"), Esc("[21B"), 4, 3, 7, ""},
    {"C moves right", Esc("[3;4H"), Esc("[C"), 5, 3, 7, ""},
    {"76C to the last column", Esc("[3;4H"), Esc("[76C"), 80, 3, 7, ""},
    {"C in the last column stays", Esc("[3;80H"), Esc("[C"), 80, 3, 7, ""},
    {"D moves left", Esc("[3;4H"), Esc("[D"), 3, 3, 7, ""},
    {"D in column 1 stays", Esc("[3;1H"), Esc("[D"), 1, 3, 7, ""},
    {"3D from column 2 is not clamped", Esc("[3;2H"), Esc("[3D"), 2, 3, 7, ""},
    {"only the first number counts for C", Esc("[3;4H"), Esc("[2;9C"), 6, 3, 7, ""},
    {"a move of 256 lands where it started", Esc("[3;4H"), Esc("[256C"), 4, 3, 7, ""},
    {"u before any s does nothing", Esc("[3;4H"), Esc("[u"), 4, 3, 7, ""},
    {"s then u restores", Esc("[3;4H") + Esc("[s") + Esc("[10;10H"), Esc("[u"), 4, 3, 7, ""},
    // The parameter buffer holds 255 bytes: ESC, '[' and 253 parameter bytes.
    {"last parameter byte that fits", "", Esc("[" + std::string(252, '0') + "5H"), 1, 5, 7, ""},
    {"parameter bytes past the buffer are lost", Esc("[3;7H"),
     Esc("[" + std::string(253, '0') + "5H"), 7, 3, 7, ""},
    // Escape followed by something else.
    {"ESC ESC [2J shows one ESC glyph and clears", "abc", Esc(Esc("[2J")), 1, 1, 7, ""},
    {"the first of two ESCs is a glyph", "", Esc(Esc("[2Cx")), 5, 1, 7, "\x1b  x"},
    {"ESC and a letter are both glyphs", "", Esc("A"), 3, 1, 7,
     "\x1b"
     "A"},
    {"ESC and form feed are glyphs, no clear", "ab", Esc("\x0c"), 5, 1, 7, "ab\x1b\x0c"},
    {"ESC and CR: glyph, then carriage return", "ab", Esc("\r"), 1, 1, 7, "ab\x1b"},
    {"ESC and NUL puts a NUL glyph", "", Esc(std::string(1, '\0')), 3, 1, 7,
     std::string("\x1b\0", 2)},
    // Idle control bytes.
    {"NUL is ignored", "", std::string("a\0b", 3), 3, 1, 7, "ab"},
    {"bell writes nothing", "", "a\ab", 3, 1, 7, "ab"},
    {"other control bytes are glyphs", "", "\x01\x1a\x1f", 4, 1, 7, "\x01\x1a\x1f"},
    {"CR LF", "", "ab\r\ncd", 3, 2, 7, "ab\ncd"},
    {"LF keeps the column", "", "ab\ncd", 5, 2, 7, "ab\n  cd"},
    {"backspace in column 1 does nothing", "x\r", "\b", 1, 1, 7, "x"},
    {"DEL in column 1 does nothing", "\r\nx\r", "\x7f", 1, 2, 7, "\nx"},
    {"backspace erases to its left", "abc", "\b", 3, 1, 7, "ab"},
    {"DEL erases to its left", "abc", "\x7f", 3, 1, 7, "ab"},
    {"tab in column 1 goes to 9", "", "\t", 9, 1, 7, ""},
    {"tab in column 8 goes to 9", "1234567", "\t", 9, 1, 7, "1234567"},
    {"tab in column 9 goes to 17", "12345678", "\tx", 18, 1, 7, "12345678        x"},
    {"tab at the right edge wraps to column 1", Esc("[1;78H"), "\t", 1, 2, 7, ""},
    {"tab writes blanks over what is there", "abcdefgh\r", "\t", 9, 1, 7, ""},
};

// Gives each test a cleared door screen with no sequence pending; tests that run several cases
// call StartDoorScreen again between them.
class InterpreterTest : public ::testing::Test {
 protected:
  void SetUp() override { StartDoorScreen(); }
};

TEST_F(InterpreterTest, EdgeCasesWholeAndSplit) {
  for (const InterpreterCase& c : kInterpreterCases) {
    SCOPED_TRACE(c.name);
    // Repeats the reset and the setup before each way of writing, so that colour, cursor or a
    // pending sequence from the previous run cannot leak into the next.
    auto start = [&] {
      StartDoorScreen();
      LocalWrite(c.setup);
    };
    // Compares with the expected values in the table. The window starts at the top left corner of
    // the screen, hence the (1, 1) for the hardware cursor.
    auto check = [&](const char* how) {
      SCOPED_TRACE(how);
      EXPECT_EQ(LocalWhereX(), c.x);
      EXPECT_EQ(LocalWhereY(), c.y);
      EXPECT_EQ(CurrentAttr(), c.attr);
      EXPECT_EQ(ScreenText(), c.screen);
      ExpectHardwareCursorInStep(1, 1);
    };

    start();
    LocalWrite(c.input);
    check("whole");
    // From here on this is the reference: the table has vouched for it, and the split runs are
    // also held to its cell colours, which the table does not list.
    Snapshot whole = Take();

    start();
    // The view carries an explicit length of one, so a NUL in the input is passed on as a byte and
    // does not end the text.
    for (char b : c.input) LocalWrite(std::string_view(&b, 1));
    check("byte by byte");
    EXPECT_TRUE(Take() == whole);

    start();
    for (char b : c.input) LocalWriteChar(static_cast<uint8_t>(b));
    EXPECT_TRUE(Take() == whole) << "through LocalWriteChar";

    // k runs from 1 to size - 1, so both halves hold at least one byte. An input of a single byte
    // has no split point and skips the loop.
    for (size_t k = 1; k < c.input.size(); ++k) {
      start();
      LocalWrite(std::string_view(c.input).substr(0, k));
      LocalWrite(std::string_view(c.input).substr(k));
      EXPECT_TRUE(Take() == whole) << "split at " << k;
    }
  }
}

TEST_F(InterpreterTest, ColourNumbersMapToPcColours) {
  // ANSI order is black, red, green, yellow, blue, magenta, cyan, white.
  const uint8_t kPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  for (int n = 0; n < 8; ++n) {
    SCOPED_TRACE(n);
    // 0xF8 has the three foreground bits clear and the others set, so the result shows both that
    // the colour landed and that blink, background and bright survived. For n = 1, ANSI red
    // becomes PC 4 and the attribute 0xFC.
    SetCurrentAttr(0xF8);
    LocalWrite(Esc("[3" + std::to_string(n) + "m"));
    EXPECT_EQ(CurrentAttr(), 0xF8 | kPc[n]);
    // The mirror case: only the background bits are clear. For n = 1 red gives 0x8F | 0x40 = 0xCF,
    // with blink and the bright white foreground kept.
    SetCurrentAttr(0x8F);
    LocalWrite(Esc("[4" + std::to_string(n) + "m"));
    EXPECT_EQ(CurrentAttr(), 0x8F | (kPc[n] << 4));
  }
}

TEST_F(InterpreterTest, GlyphsAndScrolledRowsTakeTheCurrentColour) {
  // 1;33;44 turns attribute 7 into bright yellow on blue, 0x1E. The 0 in the next sequence resets
  // that to 7 before 36 sets cyan, which leaves 0x03.
  LocalWrite(Esc("[23;1H") + Esc("[1;33;44mX") + Esc("[0;36mY"));
  EXPECT_EQ(AttrAt(1, 23), 0x1E);
  EXPECT_EQ(AttrAt(2, 23), 0x03);
  // The background becomes red, making 0x43, and the line feed on the bottom row scrolls. X moves
  // up with the colour it was written in, while the new row takes the colour current at the
  // scroll.
  LocalWrite(Esc("[41m") + "\n");
  EXPECT_EQ(CharAt(1, 22), 'X');
  EXPECT_EQ(AttrAt(1, 22), 0x1E);
  for (int x = 1; x <= 80; ++x) ASSERT_EQ(AttrAt(x, 23), 0x43) << x;
}

TEST_F(InterpreterTest, ClearsUseTheCurrentColourAndStayInTheWindow) {
  // Puts text into the two rows below the door's window first, so that a clear reaching too far
  // would wipe it or recolour it.
  LocalWindow(1, 24, 80, 25);
  LocalWrite("status");
  LocalWindow(1, 1, 80, 23);
  LocalWrite(Esc("[44m") + Esc("[2J"));
  EXPECT_EQ(AttrAt(1, 1), 0x17);
  EXPECT_EQ(AttrAt(80, 23), 0x17);
  EXPECT_EQ(AttrAt(1, 24), 0x07);
  EXPECT_EQ(CharAt(1, 24), 's');
  // The clear to the end of the line includes the cursor's own cell: column 70 turns to red on
  // blue, 0x14, while column 69 keeps the 0x17 of the earlier clear. Row 6 shows that it stops at
  // the end of the row.
  LocalWrite(Esc("[5;70H") + Esc("[31m") + Esc("[K"));
  EXPECT_EQ(AttrAt(69, 5), 0x17);
  EXPECT_EQ(AttrAt(70, 5), 0x14);
  EXPECT_EQ(AttrAt(80, 5), 0x14);
  EXPECT_EQ(AttrAt(1, 6), 0x17);
}

TEST_F(InterpreterTest, PendingSequenceOutlivesTheWrite) {
  // The sequence is cut after ESC, after the bracket, between its parameters and before its final
  // byte. The parameters read so far must be kept as well: losing the 1 would give plain red,
  // 0x04, instead of 0x0C.
  LocalWrite("ab\x1b");
  LocalWrite("[");
  LocalWrite("1;");
  LocalWrite("31");
  LocalWrite("mc");
  EXPECT_EQ(ScreenText(), "abc");
  EXPECT_EQ(AttrAt(3, 1), 0x0C);
}

// No input moves the cursor off the window, touches a cell outside it, or lets the
// hardware cursor lag; the sanitizer build catches any stray access.
TEST_F(InterpreterTest, HostileInputStaysInTheWindow) {
  struct Window {
    int left, top, right, bottom;
  };
  // Besides the usual layouts there are extremes: a window of one cell, where each glyph wraps and
  // scrolls at once, and one a single column wide. The one-cell window is the last cell of the
  // screen, so a step past it would leave video memory.
  const Window kWindows[] = {{1, 1, 80, 23},   {1, 1, 80, 25},  {11, 5, 20, 8},
                             {80, 25, 80, 25}, {1, 24, 80, 25}, {3, 3, 3, 20}};
  // Parameter runs far longer than the 255-byte buffer, the largest 16-bit and 8-bit numbers as
  // positions and distances, and long runs of single control bytes that push against the window's
  // edges.
  const std::string kHostile[] = {
      Esc("[" + std::string(10000, '9') + "H"),
      Esc("[" + std::string(10000, '9') + ";" + std::string(10000, '9') + "H"),
      Esc("[" + std::string(10000, ';') + "m"),
      Esc("[65535;65535H"),
      Esc("[65535A") + Esc("[65535B") + Esc("[65535C") + Esc("[65535D"),
      Esc("[255A") + Esc("[255B") + Esc("[255C") + Esc("[255D"),
      Esc("[" + std::string(300, '1') + "C") + "x",
      std::string(5000, '\x1b'),
      std::string(300, '\t') + std::string(300, '\b') + std::string(300, '\n'),
  };
  // The fixed seed makes the generator yield the same bytes on each run, so a failure can be
  // repeated from the window and input index in the trace.
  std::mt19937 rng(20261222);
  auto random_bytes = [&](size_t n, bool biased) {
    static const char kBias[] = "\x1b[;0123456789HFABCDJKmsu\b\t\r\n\x0c\x7f";
    std::string s(n, '\0');
    for (char& b : s) {
      // With bias, about half the bytes come from the list, so that real sequences form often; the
      // others can have any value. sizeof kBias - 1 leaves out the literal's closing NUL.
      b = biased && rng() % 2 ? kBias[rng() % (sizeof kBias - 1)] : static_cast<char>(rng());
    }
    return s;
  };

  for (const Window& w : kWindows) {
    SCOPED_TRACE(testing::Message()
                 << "window " << w.left << "," << w.top << "," << w.right << "," << w.bottom);
    std::vector<std::string> inputs(std::begin(kHostile), std::end(kHostile));
    for (int i = 0; i < 200; ++i) inputs.push_back(random_bytes(1 + rng() % 400, i % 2 == 0));
    doorkit::ResetForTests();
    uint8_t* mem = platform::VideoMemory();
    // The pattern goes in after the reset, which would otherwise clear it. Neighbouring bytes
    // differ, and so do the same columns of adjacent rows (160 * 7 modulo 256 is 96), so a row
    // scrolled by mistake outside the window is noticed as well as a stray write.
    for (int i = 0; i < kScreenBytes; ++i) mem[i] = static_cast<uint8_t>(i * 7);
    std::array<uint8_t, kScreenBytes> before;
    std::memcpy(before.data(), mem, kScreenBytes);
    LocalWindow(w.left, w.top, w.right, w.bottom);
    // There is no reset between inputs: a sequence left open by one runs on into the next, and
    // colours and the saved cursor carry over too.
    for (size_t i = 0; i < inputs.size(); ++i) {
      SCOPED_TRACE(i);
      LocalWrite(inputs[i]);
      // The cursor is relative to the window, so its limits are the window's width and height: for
      // columns 11 to 20 it must lie in 1 to 10.
      ASSERT_GE(LocalWhereX(), 1);
      ASSERT_LE(LocalWhereX(), w.right - w.left + 1);
      ASSERT_GE(LocalWhereY(), 1);
      ASSERT_LE(LocalWhereY(), w.bottom - w.top + 1);
      ExpectHardwareCursorInStep(w.left, w.top);
    }
    // Cells inside the window may hold anything by now. Outside it both character and attribute
    // must still match the copy taken before the first write.
    for (int y = 1; y <= kScreenRows; ++y) {
      for (int x = 1; x <= kScreenCols; ++x) {
        if (x >= w.left && x <= w.right && y >= w.top && y <= w.bottom) continue;
        int off = ((y - 1) * kScreenCols + (x - 1)) * 2;
        ASSERT_TRUE(mem[off] == before[off] && mem[off + 1] == before[off + 1])
            << "cell " << x << "," << y << " outside the window changed";
      }
    }
  }
}

TEST_F(InterpreterTest, RandomStreamsSplitAnywhereActAsWhole) {
  std::mt19937 rng(4711);
  // ESC, the bracket and the semicolon stand twice in the list to make them more likely, and three
  // bytes in four are drawn from it. Letters and block glyphs are there so that text falls between
  // the sequences.
  static const char kBias[] = "\x1b\x1b[[;;0123456789HFABCDJKmsu\b\t\r\n\x0c\x7f abc\xb0\xdb";
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(round);
    std::string s(2000, '\0');
    for (char& b : s) b = rng() % 4 ? kBias[rng() % (sizeof kBias - 1)] : static_cast<char>(rng());
    StartDoorScreen();
    LocalWrite(s);
    Snapshot whole = Take();
    StartDoorScreen();
    for (size_t pos = 0; pos < s.size();) {
      // Pieces are 0 to 6 bytes long. A length of 0 is deliberate input: an empty write must
      // neither change the screen nor disturb a pending sequence.
      size_t n = std::min<size_t>(rng() % 7, s.size() - pos);
      LocalWrite(std::string_view(s).substr(pos, n));
      pos += n;
    }
    EXPECT_TRUE(Take() == whole);
  }
}

// ---------------------------------------------------------------------------------
// Teletype rules of LocalPutChar: no escape processing.

TEST(LocalPutCharTest, TeletypeRules) {
  // Contrast with LocalWrite: here backspace only moves, and NUL, tab, form feed, ESC and DEL are
  // drawn as glyphs. The wrap is immediate: after 79 dashes the bar fills column 80 and the cursor
  // is already at column 1 of row 2.
  struct Case {
    const char* name;
    std::string setup;  // put with LocalPutChar
    uint8_t c;
    int x, y;
    std::string screen;
  };
  const Case kCases[] = {
      {"bell writes nothing", "ab", 7, 3, 1, "ab"},
      {"backspace moves left without erasing", "abc", 8, 3, 1, "abc"},
      {"backspace in column 1 stays", "", 8, 1, 1, ""},
      {"carriage return", "abc", 13, 1, 1, "abc"},
      {"line feed keeps the column", "abc", 10, 4, 2, "abc"},
      {"NUL is a glyph", "a", 0, 3, 1, std::string("a\0", 2)},
      {"tab is a glyph", "a", 9, 3, 1, "a\t"},
      {"form feed is a glyph", "a", 12, 3, 1, "a\x0c"},
      {"ESC is a glyph", "a", 27, 3, 1, "a\x1b"},
      {"DEL is a glyph", "a", 127, 3, 1, "a\x7f"},
      {"a glyph in the last column wraps", std::string(79, '-'), '|', 1, 2,
       std::string(79, '-') + "|"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    StartDoorScreen();
    for (char b : c.setup) LocalPutChar(static_cast<uint8_t>(b));
    LocalPutChar(c.c);
    EXPECT_EQ(LocalWhereX(), c.x);
    EXPECT_EQ(LocalWhereY(), c.y);
    EXPECT_EQ(ScreenText(), c.screen);
    ExpectHardwareCursorInStep(1, 1);
  }
}

// Fills the door's window with numbered rows and puts text into the two status rows below it, so
// that a scroll can be recognised by its digits and a scroll of too many rows by damaged status
// text.
class ScrollTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartDoorScreen();
    LocalWindow(1, 24, 80, 25);
    for (char b : std::string("status row 24\r\nstatus row 25")) LocalPutChar(b);
    LocalWindow(1, 1, 80, 23);
    for (int y = 1; y <= 23; ++y) {
      // Placing the cursor for each row avoids line feeds, so nothing scrolls during the setup and
      // row 23 still holds its own label.
      LocalGotoXY(1, y);
      for (char b : "row " + std::to_string(y)) LocalPutChar(b);
    }
  }
  void ExpectScrolledOnce() {
    EXPECT_EQ(CharAt(5, 1), '2');  // "row 2" moved up to row 1
    EXPECT_EQ(CharAt(5, 22), '2');
    EXPECT_EQ(CharAt(6, 22), '3');  // "row 23" now on row 22
    // Reads the character and its attribute as one two-byte string: the s of the status text in
    // colour 7.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Cell(1, 24)), 2), "s\x07");
    EXPECT_EQ(CharAt(12, 24), '2');
    EXPECT_EQ(CharAt(13, 24), '4');
    EXPECT_EQ(CharAt(13, 25), '5');
  }
};

TEST_F(ScrollTest, BottomRightCellScrollsTheWindowOnly) {
  SetCurrentAttr(0x1F);
  LocalGotoXY(80, 23);
  // Filling the bottom right cell wraps the cursor at once and so scrolls. The glyph is then found
  // on row 22, and the fresh row 23 is blank in the current colour.
  LocalPutChar('#');
  ExpectScrolledOnce();
  EXPECT_EQ(CharAt(80, 22), '#');
  EXPECT_EQ(AttrAt(80, 22), 0x1F);
  for (int x = 1; x <= 80; ++x) ASSERT_EQ(AttrAt(x, 23), 0x1F) << x;
  EXPECT_EQ(LocalWhereX(), 1);
  EXPECT_EQ(LocalWhereY(), 23);
}

TEST_F(ScrollTest, LineFeedOnTheBottomRowScrollsAndKeepsTheColumn) {
  LocalGotoXY(7, 23);
  LocalWrite("\n");
  ExpectScrolledOnce();
  EXPECT_EQ(CharAt(1, 23), ' ');
  EXPECT_EQ(LocalWhereX(), 7);
  EXPECT_EQ(LocalWhereY(), 23);
}

TEST(LocalWindowTest, NarrowWindowScrollsItsOwnColumns) {
  StartDoorScreen();
  uint8_t* mem = platform::VideoMemory();
  // Steps by two to fill the characters only; the attribute bytes keep their value from the reset.
  for (int i = 0; i < kScreenBytes; i += 2) mem[i] = '.';
  LocalWindow(11, 5, 20, 8);
  // The window holds 10 by 4 cells and the text has 43 characters. The fortieth, D, fills the last
  // cell and scrolls the digits out at the top; EFG follows on the new bottom row and leaves the
  // cursor in column 4.
  LocalWrite("0123456789abcdefghijklmnopqrstuvwxyzABCDEFG");
  EXPECT_EQ(LocalWhereX(), 4);
  EXPECT_EQ(LocalWhereY(), 4);
  // Columns 9-22 of rows 4-9: the window and a margin of two cells around it.
  const char* kExpected[] = {"..............", "..abcdefghij..", "..klmnopqrst..",
                             "..uvwxyzABCD..", "..EFG       ..", ".............."};
  for (int y = 4; y <= 9; ++y) {
    std::string slice;
    for (int x = 9; x <= 22; ++x) slice += static_cast<char>(CharAt(x, y));
    EXPECT_EQ(slice, kExpected[y - 4]) << "row " << y;
  }
}

TEST(LocalWindowTest, BadRectanglesAreIgnored) {
  struct Case {
    int left, top, right, bottom;
  };
  // One rectangle past each edge of the screen, one reversed in each direction, and one partly off
  // the screen. They are refused as a whole, not trimmed to fit.
  const Case kBad[] = {{0, 1, 80, 23}, {1, 0, 80, 23}, {1, 1, 81, 23}, {1, 1, 80, 26},
                       {5, 1, 4, 23},  {1, 10, 80, 9}, {-3, -3, 2, 2}};
  for (const Case& c : kBad) {
    SCOPED_TRACE(testing::Message() << c.left << "," << c.top << "," << c.right << "," << c.bottom);
    StartDoorScreen();
    LocalGotoXY(5, 6);
    LocalWindow(c.left, c.top, c.right, c.bottom);
    // A window that is accepted homes the cursor, so a cursor still at (5, 6) shows that the call
    // did nothing.
    EXPECT_EQ(LocalWhereX(), 5);
    EXPECT_EQ(LocalWhereY(), 6);
    LocalGotoXY(1, 24);  // still outside the door's window
    EXPECT_EQ(LocalWhereY(), 6);
  }
}

TEST(LocalWindowTest, PositionsAreWindowRelative) {
  StartDoorScreen();
  LocalGotoXY(5, 6);
  LocalWindow(11, 5, 20, 8);
  EXPECT_EQ(LocalWhereX(), 1);
  EXPECT_EQ(LocalWhereY(), 1);
  ExpectHardwareCursorInStep(11, 5);
  // The window is 10 columns by 4 rows, so (10, 4) is its last valid position and stands for
  // screen column 20, row 8.
  LocalGotoXY(10, 4);
  EXPECT_EQ(LocalWhereX(), 10);
  EXPECT_EQ(LocalWhereY(), 4);
  // The wrap also scrolls the window by one row, which is why the z is looked for on row 7 and not
  // on row 8, where it was put.
  LocalPutChar('z');  // wraps: the window's bottom-right cell
  EXPECT_EQ(CharAt(20, 7), 'z');
  struct Outside {
    int x, y;
  };
  // Positions just past each side, and a negative one. Going to (3, 2) first tells a refused move
  // apart from one clamped to the edge.
  for (Outside o : {Outside{0, 1}, Outside{1, 0}, Outside{11, 1}, Outside{1, 5}, Outside{-1, 2}}) {
    SCOPED_TRACE(testing::Message() << o.x << "," << o.y);
    LocalGotoXY(3, 2);
    LocalGotoXY(o.x, o.y);
    EXPECT_EQ(LocalWhereX(), 3);
    EXPECT_EQ(LocalWhereY(), 2);
  }
  ExpectHardwareCursorInStep(11, 5);
}

TEST(LocalWindowTest, ClearAndClearEolStayInsideTheWindow) {
  StartDoorScreen();
  uint8_t* mem = platform::VideoMemory();
  for (int i = 0; i < kScreenBytes; i += 2) mem[i] = '.';
  LocalWindow(11, 5, 20, 8);
  SetCurrentAttr(0x2E);
  // Window position (4, 3) is screen column 14, row 7, so columns 14 to 20 are cleared and the
  // dots at 13 and 21 must stay.
  LocalGotoXY(4, 3);
  LocalClearEol();
  EXPECT_EQ(LocalWhereX(), 4);
  EXPECT_EQ(LocalWhereY(), 3);
  EXPECT_EQ(CharAt(13, 7), '.');
  for (int x = 14; x <= 20; ++x) EXPECT_TRUE(CharAt(x, 7) == ' ' && AttrAt(x, 7) == 0x2E) << x;
  EXPECT_EQ(CharAt(21, 7), '.');
  LocalClear();
  EXPECT_EQ(LocalWhereX(), 1);
  EXPECT_EQ(LocalWhereY(), 1);
  for (int y = 1; y <= kScreenRows; ++y) {
    for (int x = 1; x <= kScreenCols; ++x) {
      // Checks the whole screen: inside the window blanks in the new colour, outside it the dots
      // with attribute 7.
      bool inside = x >= 11 && x <= 20 && y >= 5 && y <= 8;
      ASSERT_EQ(CharAt(x, y), inside ? ' ' : '.') << x << "," << y;
      ASSERT_EQ(AttrAt(x, y), inside ? 0x2E : 0x07) << x << "," << y;
    }
  }
  ExpectHardwareCursorInStep(11, 5);
}

// ---------------------------------------------------------------------------------
// Rectangle copies.

class RectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartDoorScreen();
    uint8_t* mem = platform::VideoMemory();
    // The pattern repeats after 251 bytes, which does not line up with the 160 bytes of a row, so
    // data copied from a neighbouring row or column does not match.
    for (int i = 0; i < kScreenBytes; ++i) mem[i] = static_cast<uint8_t>(i % 251);
  }
};

TEST_F(RectTest, SaveLaysRowsOutWithoutGaps) {
  uint8_t buffer[12];
  // Three columns by two rows are 6 cells, or 12 bytes. Row 2 starts at byte 160 and column 3 lies
  // 4 bytes in; the second row's 6 bytes follow directly on the first's in the buffer.
  LocalSaveRect(3, 2, 5, 3, buffer);
  const uint8_t* mem = platform::VideoMemory();
  EXPECT_EQ(std::memcmp(buffer, mem + 160 + 4, 6), 0);
  EXPECT_EQ(std::memcmp(buffer + 6, mem + 320 + 4, 6), 0);
}

TEST_F(RectTest, WholeScreenRoundTripIgnoresWindowCursorAndColour) {
  std::vector<uint8_t> saved(4000);
  LocalGotoXY(7, 8);
  SetCurrentAttr(0x4F);
  LocalSaveRect(1, 1, 80, 25, saved.data());
  EXPECT_EQ(std::memcmp(saved.data(), platform::VideoMemory(), 4000), 0);
  // The form feed clears the window and the text changes cells and cursor, so the restore has real
  // work to do. The cursor is then put back by hand, and the checks at the end show that the
  // restore itself does not move it.
  LocalWrite("\x0cscribble");
  LocalGotoXY(7, 8);
  LocalRestoreRect(1, 1, 80, 25, saved.data());
  EXPECT_EQ(std::memcmp(saved.data(), platform::VideoMemory(), 4000), 0);
  EXPECT_EQ(LocalWhereX(), 7);
  EXPECT_EQ(LocalWhereY(), 8);
  EXPECT_EQ(CurrentAttr(), 0x4F);
}

TEST_F(RectTest, RestorePutsARowBackInPlace) {
  uint8_t row[2 * 79];
  LocalSaveRect(1, 7, 79, 7, row);
  std::array<uint8_t, kScreenBytes> before;
  std::memcpy(before.data(), platform::VideoMemory(), kScreenBytes);
  for (uint8_t& b : row) b = 'Q';
  LocalRestoreRect(1, 7, 79, 7, row);
  const uint8_t* mem = platform::VideoMemory();
  for (int i = 0; i < kScreenBytes; ++i) {
    // Row 7 begins at byte 6 * 160 = 960, and 79 cells take 158 bytes. The cell in column 80 lies
    // just past the rectangle and must keep its old contents.
    bool in_rect = i >= 6 * 160 && i < 6 * 160 + 158;
    ASSERT_EQ(mem[i], in_rect ? 'Q' : before[i]) << i;
  }
}

TEST_F(RectTest, RectanglesOffTheScreenAreNotCopied) {
  struct Case {
    int x1, y1, x2, y2;
  };
  const Case kBad[] = {{0, 1, 80, 25}, {1, 0, 80, 25}, {1, 1, 81, 25},
                       {1, 1, 80, 26}, {5, 1, 4, 1},   {1, 5, 80, 4}};
  std::array<uint8_t, kScreenBytes> before;
  std::memcpy(before.data(), platform::VideoMemory(), kScreenBytes);
  for (const Case& c : kBad) {
    SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2);
    // The buffer is larger than even the oversized rectangles need (81 by 25 cells are 4050
    // bytes), so a copy made by mistake would show up as changed filler and not overrun it.
    std::vector<uint8_t> buffer(8000, 0xAA);
    LocalSaveRect(c.x1, c.y1, c.x2, c.y2, buffer.data());
    EXPECT_EQ(buffer, std::vector<uint8_t>(8000, 0xAA));
    LocalRestoreRect(c.x1, c.y1, c.x2, c.y2, buffer.data());
    EXPECT_EQ(std::memcmp(before.data(), platform::VideoMemory(), kScreenBytes), 0);
  }
}

// ---------------------------------------------------------------------------------

TEST(LocalScreenStateTest, ResetForgetsWindowColourSequenceAndSavedCursor) {
  StartDoorScreen();
  // Leaves behind a saved cursor and bright red; the next lines add a small window, the snow flag
  // and an open ESC, so the reset has something to undo in each case.
  LocalWrite(Esc("[3;4H") + Esc("[s") + Esc("[1;31m"));
  LocalWindow(11, 5, 20, 8);
  SetSnowCheck(true);
  LocalWrite("\x1b");  // left pending
  doorkit::ResetForTests();
  EXPECT_EQ(CurrentAttr(), 7);
  EXPECT_FALSE(SnowCheck());
  EXPECT_EQ(LocalWhereX(), 1);
  EXPECT_EQ(LocalWhereY(), 1);
  ExpectHardwareCursorInStep(1, 1);
  // This move is accepted only if the window is the full screen again; the small window would
  // refuse it.
  LocalGotoXY(80, 25);
  EXPECT_EQ(LocalWhereX(), 80);
  EXPECT_EQ(LocalWhereY(), 25);
  // A saved cursor that had survived would move to column 4. An ESC still pending would be drawn
  // as a glyph in the last cell and wrap the cursor to column 1. Column 80 rules out both.
  LocalWrite(Esc("[u"));  // the saved cursor is (0, 0) again
  EXPECT_EQ(LocalWhereX(), 80);
  LocalGotoXY(1, 1);
  LocalWrite("[2C");  // no ESC pending any more
  EXPECT_EQ(CharAt(1, 1), '[');
}

TEST(LocalScreenStateTest, SnowCheckIsRecorded) {
  doorkit::ResetForTests();
  SetSnowCheck(true);
  EXPECT_TRUE(SnowCheck());
  SetSnowCheck(false);
  EXPECT_FALSE(SnowCheck());
}

}  // namespace
}  // namespace doorkit
