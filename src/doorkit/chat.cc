#include "doorkit/chat.h"

#include <string>

#include "doorkit/console.h"
#include "doorkit/door_session.h"
#include "doorkit/key_input.h"
#include "doorkit/local_screen.h"
#include "doorkit/module_resets.h"
#include "doorkit/serial_driver.h"
#include "doorkit/session_clock.h"
#include "doorkit/status_line.h"
#include "doorkit/terminal_detect.h"
#include "platform/clock.h"
#include "platform/input_wait.h"
#include "platform/keyboard.h"
#include "platform/program_end.h"
#include "platform/signals.h"

namespace doorkit {
namespace {

constexpr int kSysopColour = 15;
constexpr int kCallerColour = 11;
// While nobody types, chat sleeps in the kernel between looks at both keyboards.
constexpr int kChatIdleMs = 50;

struct ChatState {
  bool active = false;
  uint8_t save_buffer[4000] = {};
  uint8_t scratch[640] = {};
} g;

// One half of the split screen: its cursor, colour and rows.
struct Half {
  int colour;
  int x, y;
  int limit;  // the row that makes the half scroll
  int continue_row;
};

std::string Char(uint8_t c) { return std::string(1, static_cast<char>(c)); }

void EndChat(int x, int y, int fg, int bg) {
  DoorSetColor(fg, bg);
  DoorClearScreen();
  RepaintSaved(g.save_buffer);
  DoorSetColor(fg, bg);
  DoorWrite(" \x08");
  DoorGotoXY(x, y);
}

// Scrolls one half (colour 15: the sysop's, 11: the caller's), keeping its last four
// rows at its top.
void ChatScrollHalf(int colour) {
  int top;
  if (colour == kSysopColour) {
    LocalSaveRect(1, 7, 80, 10, g.scratch);
    top = 1;
  } else {
    LocalSaveRect(1, 18, 80, 21, g.scratch);
    top = 12;
  }
  DoorGotoXY(1, top);
  for (int i = 0; i < 10; ++i) DoorWriteLn("\x1b[K");
  DoorGotoXY(1, top);
  DoorSetColor(colour, 0);
  for (int row = 0; row < 4; ++row) {
    std::string text;
    for (int x = 0; x < 80; ++x) text.push_back(static_cast<char>(g.scratch[(row * 80 + x) * 2]));
    DoorWrite(text);
  }
}

void NewLine(Half& h) {
  ++h.y;
  h.x = 1;
  if (h.y == h.limit) {
    ChatScrollHalf(h.colour);
    h.y = h.continue_row;
  }
  DoorGotoXY(h.x, h.y);
}

void WrapInHalf(Half& h, uint8_t c) {
  LocalSaveRect(1, h.y, 80, h.y, g.scratch);
  std::string line;
  for (int i = 0; i < 79; ++i) line.push_back(static_cast<char>(g.scratch[i * 2]));
  std::string carry;
  ChatWrapWord(line, c, carry);
  ++h.y;
  if (h.y == h.limit) {
    ChatScrollHalf(h.colour);
    h.y = h.continue_row;
  }
  DoorGotoXY(1, h.y);
  DoorWrite(carry);
  h.x = static_cast<int>(carry.size()) + 1;
}

// Returns false when the character ends chat.
bool TypeInHalf(Half& h, uint8_t c, bool can_end) {
  if (c == 27 && can_end) return false;
  if (c == 13 || (c == 32 && h.x == 79)) {
    NewLine(h);
  } else if (c == 8) {
    if (h.x != 1) {
      DoorWrite("\x08 \x08");
      --h.x;
    }
  } else if (h.x != 80) {
    DoorWrite(Char(c));
    ++h.x;
  } else {
    WrapInHalf(h, c);
  }
  return true;
}

// The sysop's terminal has gone away, so nobody can end chat with Esc: chat ends as
// if the sysop had (true). A local session, with nobody left at all, ends, on the
// terminal's SIGHUP too, as it does at a key wait.
bool SysopGone() {
  if (Session().BaudRate == 0 && platform::HangupSeen()) platform::EndProgram(0);
  if (!platform::KeyboardHungUp()) return false;
  if (Session().BaudRate == 0) platform::EndProgram(0);
  return true;
}

void SplitScreenChat() {
  DoorWrite(ClearScreenBytes());
  DoorGotoXY(1, 11);
  DoorSetColor(14, 0);
  DoorWrite(std::string(80, '\xcd'));
  DoorGotoXY(33, 11);
  DoorWrite("[");
  DoorSetColor(10, 0);
  DoorWrite(" Chat Mode ");
  DoorSetColor(14, 0);
  DoorWrite("]");
  DoorGotoXY(1, 1);
  DoorSetColor(kSysopColour, 0);
  Half sysop{kSysopColour, 1, 1, 11, 5};
  Half caller{kCallerColour, 1, 12, 22, 16};
  bool caller_current = false;
  for (;;) {
    if (LocalKeyWaiting()) {
      uint8_t c = DoorGetKey();
      if (c == 0 || c == 12) continue;
      if (caller_current) {
        caller_current = false;
        DoorSetColor(kSysopColour, 0);
        DoorGotoXY(sysop.x, sysop.y);
      }
      if (!TypeInHalf(sysop, c, true)) return;
    } else if (Session().BaudRate != 0 && CallerKeyWaiting()) {
      uint8_t c = DoorGetKey();
      if (c == 12) continue;
      if (!caller_current) {
        caller_current = true;
        DoorSetColor(kCallerColour, 0);
        DoorGotoXY(caller.x, caller.y);
      }
      TypeInHalf(caller, c, false);
    } else {
      if (Session().BaudRate != 0 && !ComCarrier()) platform::EndProgram(0);
      if (platform::TerminationRequested()) platform::EndProgram(0);
      if (SysopGone()) return;
      platform::WaitForInput(kChatIdleMs);
    }
  }
}

// Line-chat output of one character, with word wrap at the right edge.
void ChatLineWrite(uint8_t c) {
  if (LocalWhereX() != 80) {
    DoorWrite(Char(c));
    return;
  }
  int y = LocalWhereY();
  LocalSaveRect(1, y, 79, y, g.scratch);
  int b = 0;
  for (int x = 79; x >= 2; --x) {
    if (g.scratch[(x - 1) * 2] == ' ') {
      b = x;
      break;
    }
  }
  if (b == 0) {
    DoorWrite(Char(c));
    return;
  }
  for (int i = 0; i < 79 - b; ++i) DoorWrite("\x08 \x08");
  DoorWriteLn(" ");
  std::string word;
  // Columns b + 1 to 79 are cells b to 78 of the saved row.
  for (int i = b; i < 79; ++i) word.push_back(static_cast<char>(g.scratch[i * 2]));
  DoorWrite(word);
  DoorWrite(Char(c));
}

void LineChat() {
  DoorSetColor(13, 0);
  DoorWriteLn("");
  DoorWriteLn("Chat mode entered..........");
  DoorWriteLn("");
  IdlePeriods status;  // the status line's clock figures are redrawn once a period
  bool remote = Session().BaudRate != 0;
  for (;;) {
    bool busy = false;
    if (remote && !ComCarrier()) platform::EndProgram(0);
    if (platform::TerminationRequested()) platform::EndProgram(0);
    if (SysopGone()) break;
    if (status.PeriodOver()) {
      DoorStatusLine(false);
      status.StartNext();
    }
    if (LocalKeyWaiting()) {
      busy = true;
      DoorSetColor(15, 0);
      uint8_t c = DoorLocalKey();
      if (c == 13) {
        DoorWriteLn("");
        DoorWriteLn("");
      } else if (c == 27) {
        break;
      } else if (c == 32 || c == 8) {
        DoorWrite(Char(c));
      } else if (c != 0) {
        ChatLineWrite(c);
      }
    }
    if (remote && CallerKeyWaiting()) {
      busy = true;
      DoorSetColor(11, 0);
      uint8_t c = CallerKey();
      if (c == 13) {
        DoorWriteLn("");
        DoorWriteLn("");
      } else if (c == 32 || c == 8) {
        DoorWrite(Char(c));
      } else {
        ChatLineWrite(c);
      }
    }
    if (!busy) platform::WaitForInput(kChatIdleMs);
  }
  g.active = false;
  DoorSetColor(13, 0);
  DoorWriteLn("");
  DoorWriteLn("Chat mode ended..........");
  platform::SleepMs(1000);
}

}  // namespace

bool ChatActive() { return g.active; }
void ResetChat() { g.active = false; }

void ChatWrapWord(std::string& line, uint8_t c, std::string& carry) {
  carry.clear();
  if (c == 32) return;
  size_t p = line.rfind(' ');
  if (p == std::string::npos) {
    DoorWriteLn("");
    carry = Char(c);
    return;
  }
  // p is 0-based here; the blank and the word after it are erased.
  for (size_t i = 0; i < line.size() - p; ++i) DoorWrite("\x08 \x08");
  carry = line.substr(p + 1) + Char(c);
  line.resize(p);
}

void RepaintSaved(const uint8_t* buffer) {
  bool ansi = Session().AnsiGraphics;
  int last = 0;
  std::string out;
  auto flush = [&out] {
    DoorWrite(out);
    out.clear();
  };
  for (int y = 1; y <= 23; ++y) {
    int last_col = y == 23 ? 78 : 80;
    for (int x = 1; x <= last_col; ++x) {
      const uint8_t* cell = buffer + ((y - 1) * 80 + (x - 1)) * 2;
      if (ansi && cell[1] != last) {
        last = cell[1];
        std::string seq = AnsiColorSeq(cell[1]);
        if (out.size() + seq.size() > 255) flush();
        out += seq;
      }
      if (out.size() + 1 > 255) flush();
      out.push_back(static_cast<char>(cell[0]));
    }
  }
  flush();
}

void DoorChat() {
  g.active = true;
  DoorStatusLine(false);  // it tells the sysop how chat ends
  int x = LocalWhereX(), y = LocalWhereY();
  int fg = DoorGetFg(), bg = DoorGetBg();
  LocalSaveRect(1, 1, 80, 25, g.save_buffer);
  if (Session().AnsiGraphics || DoorDetectAnsi()) {
    SplitScreenChat();
    g.active = false;
  } else {
    LineChat();
  }
  EndChat(x, y, fg, bg);
}

}  // namespace doorkit
