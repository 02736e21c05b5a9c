/*
 * Sends each piece of output to the local screen and, when the session has a baud rate, to the
 * caller's line as well. Colour and cursor moves travel as escape sequences in that same stream
 * and are dropped without ANSI. Colours are read back from the local screen's current attribute,
 * so no second copy is kept here. Typed lines are echoed through the same writers, while sysop
 * lines stay off the caller's line.
 */
#include "doorkit/console.h"

#include <algorithm>
#include <cstdio>

#include "doorkit/door_init.h"
#include "doorkit/door_session.h"
#include "doorkit/failure_log.h"
#include "doorkit/key_input.h"
#include "doorkit/local_screen.h"
#include "doorkit/serial_driver.h"
#include "doorkit/status_line.h"
#include "doorkit/text.h"
#include "platform/cp437.h"
#include "platform/pc_colour.h"
#include "platform/serial_line.h"
#include "platform/video.h"

namespace doorkit {
namespace {

std::string& LastLine() {
  static std::string line;
  return line;
}

bool Remote() { return Session().BaudRate != 0; }

bool g_standard_io_is_callers = false;

}  // namespace

// The leading 0 resets the terminal, so blink or bold left by an earlier colour cannot linger.
// Attribute 0x1E, yellow on blue, becomes ESC[0;1;33;44m.
std::string AnsiColorSeq(uint8_t attr) {
  std::string seq = "\x1b[0";
  if (attr & 0x80) seq += ";5";
  if (attr & 0x08) seq += ";1";
  seq += ";3";
  seq += static_cast<char>('0' + platform::AnsiColourOfPc(attr));
  seq += ";4";
  seq += static_cast<char>('0' + platform::AnsiColourOfPc(attr >> 4));
  seq += "m";
  return seq;
}

void DoorWrite(std::string_view s) {
  // Text beyond kMaxText is cut before either write, so both ends show the same part.
  s = s.substr(0, s.size() < kMaxText ? s.size() : kMaxText);
  LocalWrite(s);
  if (Remote()) ComWrite(s);
}

void DoorEraseLeft(size_t count) {
  // The caller gets three bytes for each erased character, so a third of kMaxText keeps that
  // string within the limit.
  count = std::min(count, kMaxText / 3);
  std::string back(count, '\x08');
  LocalWrite(back);
  if (Remote()) ComWrite(back + std::string(count, ' ') + back);
}

void DoorWriteLn(std::string_view s) {
  DoorWrite(s);
  // The line break is sent in grey on black, since a terminal may fill a freshly scrolled row with
  // the current background; the saved colour then returns.
  uint8_t a = CurrentAttr();
  DoorSetColor(7, 0);
  LocalWrite("\r\n");
  if (Remote()) ComWrite("\r\n");
  DoorSetColor(a & 15, a >> 4);
}

void DoorWriteInt(int16_t n) { DoorWrite(IntText(n)); }
void DoorWriteLnInt(int16_t n) { DoorWriteLn(IntText(n)); }

void DoorSetColor(int fg, int bg) {
  if (!Session().AnsiGraphics) return;
  std::string seq = AnsiColorSeq(static_cast<uint8_t>(bg * 16 + fg));
  LocalWrite(seq);
  if (Remote()) ComWrite(seq);
}

int DoorGetFg() { return CurrentAttr() & 15; }
int DoorGetBg() { return CurrentAttr() >> 4; }

std::string_view ClearScreenBytes() {
  return Session().AnsiGraphics ? std::string_view("\x1b[2J\x1b[H") : std::string_view("\x0c");
}

void DoorClearScreen() {
  DoorWrite(ClearScreenBytes());
  DoorStatusLine(false);
}

void DoorGotoXY(int x, int y) {
  if (!Session().AnsiGraphics) return;
  DoorWrite("\x1b[" + IntText(y) + ";" + IntText(x) + "H");
}

namespace {

void ReadBuffer(std::string& buffer) {
  buffer.clear();
  for (;;) {
    uint8_t c = DoorGetKey();
    if (c == 8) {
      // With nothing typed, a backspace erases nothing, so the prompt left of the input survives.
      if (!buffer.empty()) {
        buffer.pop_back();
        DoorEraseLeft();
      }
    } else if (c == 13) {
      DoorWriteLn("");
      return;
    } else {
      if (buffer.size() < kMaxText) buffer.push_back(static_cast<char>(c));
      DoorWrite(std::string(1, static_cast<char>(c)));
    }
  }
}

}  // namespace

void DoorReadLine(std::string& s) {
  std::string buffer;
  ReadBuffer(buffer);
  s = buffer;
}

int16_t ConvertReadInt(std::string_view s) {
  int32_t v = 0;
  if (!ParseNumberAfterBlanks(s, v)) return 0;
  // Keeps the low 16 bits and reads them as signed: 40000 becomes -25536 and 65536 becomes 0.
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v) & 0xFFFF));
}

int16_t DoorReadInt() {
  std::string buffer;
  ReadBuffer(buffer);
  return ConvertReadInt(buffer);
}

void SysopLine(std::string_view s) {
  LastLine() = std::string(s);
  for (char c : s) LocalPutChar(static_cast<uint8_t>(c));
  LocalPutChar('\r');
  LocalPutChar('\n');
  LogFailure(s);
  // Nobody sees the local screen: let whoever started the door log the line, unless
  // standard error is the caller's own line (hosts that run doors on a pty give them
  // that pty as standard error too).
  if (!platform::VideoHasView() &&
      !platform::StandardErrorIsCallersLine(g_standard_io_is_callers)) {
    std::string line;
    for (char c : s) {
      // Bells are left out of the logged copy, and CP437 glyphs become UTF-8.
      if (c != '\x07') platform::AppendGlyphUtf8(static_cast<uint8_t>(c), line);
    }
    line += "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  }
}

void SetStandardIoIsCallers(bool callers) { g_standard_io_is_callers = callers; }

const std::string& LastSysopLine() { return LastLine(); }
void ForgetLastSysopLine() { LastLine().clear(); }

}  // namespace doorkit
