/*
 * Draws one of two pages into a two-row window at the bottom of the screen: session facts or,
 * while the help flag is set, the sysop's keys. Each draw borrows the cursor, window and attribute
 * that other output uses, and hands them back at the end. The flag only selects the page; setting
 * it draws nothing.
 */
#include "doorkit/status_line.h"

#include <string>

#include "doorkit/chat.h"
#include "doorkit/door_session.h"
#include "doorkit/local_screen.h"
#include "doorkit/module_resets.h"
#include "doorkit/session_clock.h"
#include "doorkit/text.h"
#include "platform/video.h"

namespace doorkit {
namespace {

struct StatusState {
  bool help_shown = false;
  // 0xFFFF means the shape has not been read yet; a reset brings that state back.
  uint16_t saved_cursor_shape = 0xFFFF;
} g;

void PutAt(int x, int y, const std::string& text) {
  LocalGotoXY(x, y);
  for (char c : text) LocalPutChar(static_cast<uint8_t>(c));
}

// Pads to three places, so 99 after 100 overwrites the old first digit; longer numbers stay whole.
std::string Right3(int n) {
  std::string s = IntText(n);
  while (s.size() < 3) s.insert(s.begin(), ' ');
  return s;
}

void ReadShapeOnce() {
  if (g.saved_cursor_shape == 0xFFFF) g.saved_cursor_shape = platform::VideoGetCursorShape();
}

}  // namespace

bool StatusHelpShown() { return g.help_shown; }
void SetStatusHelpShown(bool shown) { g.help_shown = shown; }
void ResetStatusLine() { g = StatusState{}; }

namespace {

void HideCursor() {
  // Must come before the shape is changed, or the hidden shape would be saved and later restored.
  ReadShapeOnce();
  platform::VideoSetCursorShape(0x2000);
}

void ShowCursor() {
  ReadShapeOnce();
  platform::VideoSetCursorShape(g.saved_cursor_shape);
}

}  // namespace

void DoorStatusLine(bool clear) {
  HideCursor();
  int x = LocalWhereX();
  int y = LocalWhereY();
  uint8_t attr = CurrentAttr();
  LocalWindow(1, 24, 80, 25);
  SetCurrentAttr(0x70);
  // Without the clear, text of the other page stays wherever the new page writes nothing.
  if (clear) LocalClear();
  const DoorSession& s = Session();
  if (!g.help_shown) {
    // Read once, so that both times shown rest on the same minute.
    int on = DoorMinutesOn();
    PutAt(2, 1, s.UserName + " ");
    PutAt(40 - static_cast<int>(s.ProgramName.size() / 2), 1, s.ProgramName);
    PutAt(66, 1, "Time On  : " + Right3(on));
    PutAt(2, 2, "Security Level: " + IntText(s.SecurityLevel));
    // During chat the sysop needs the way out more than the way to the help.
    PutAt(33, 2, ChatActive() ? "[ESC] Ends Chat" : "[HOME] For Help");
    std::string t(1, '(');  // appended: GCC 12 warns falsely of overlapping copies in "(" + ...
    t.append(s.BaudRate != 0 ? IntText(s.BaudRate) : "LOCAL").append(1, ')');
    // Centred on column 55: "(2400)" has six characters and starts at 52.
    PutAt(55 - static_cast<int>(t.size() / 2), 2, t);
    PutAt(66, 2, "Time Left :" + Right3(s.MinutesLeft - on));
  } else {
    PutAt(2, 1, "[F6] Take 5 Minutes");
    PutAt(30, 1, "[ALT]+[D] Drop To DOS");
    PutAt(65, 1, "[F9] Quit Door");
    PutAt(2, 2, "[F7] Give 5 Minutes");
    PutAt(30, 2, ChatActive() ? "[ESC] Ends Chat" : "[F10] Chat Mode");
  }
  // The window comes before the cursor move, as positions count from its corner. The previous
  // window is not saved: rows 1-23 are always set.
  LocalWindow(1, 1, 80, 23);
  LocalGotoXY(x, y);
  SetCurrentAttr(attr);
  ShowCursor();
}

}  // namespace doorkit
