#include "doorkit/local_screen.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "doorkit/module_resets.h"
#include "platform/pc_colour.h"
#include "platform/video.h"

namespace doorkit {
namespace {

using platform::kScreenCols;
using platform::kScreenRows;

constexpr int kEscBufferMax = 255;
constexpr int kRowBytes = kScreenCols * 2;

struct LocalScreenState {
  // The text window in screen cells counted from 0, edges included.
  int left = 0;
  int top = 0;
  int right = kScreenCols - 1;
  int bottom = kScreenRows - 1;
  // The cursor in screen cells from 0; it never leaves the window.
  int x = 0;
  int y = 0;
  uint8_t attr = 7;
  // The escape sequence being collected. Its length alone tells the interpreter's
  // state: 0 idle, 1 ESC seen, 2 ESC [ seen, more: parameters.
  uint8_t esc[kEscBufferMax];
  int esc_len = 0;
  // Window-relative, as ESC[s saw it; (0, 0) until then, which lies outside any window.
  uint8_t saved_x = 0;
  uint8_t saved_y = 0;
  bool snow_check = false;
};

LocalScreenState g;

inline uint8_t* CellAt(int x, int y) { return platform::VideoMemory() + y * kRowBytes + x * 2; }

// The hardware cursor follows ours at the end of every public call; within one call
// nothing looks at it, so the inner loops leave it alone.
inline void SyncCursor() { platform::VideoSetCursor(g.x, g.y); }

void FillBlank(uint8_t* cell, int cells) {
  const uint8_t attr = g.attr;  // a local copy: the cell stores could alias it
  for (int i = 0; i < cells; ++i) {
    cell[2 * i] = ' ';
    cell[2 * i + 1] = attr;
  }
}

void ScrollUp() {
  int width_bytes = (g.right - g.left + 1) * 2;
  if (width_bytes == kRowBytes) {
    std::memmove(CellAt(0, g.top), CellAt(0, g.top + 1), (g.bottom - g.top) * kRowBytes);
  } else {
    for (int row = g.top; row < g.bottom; ++row) {
      std::memmove(CellAt(g.left, row), CellAt(g.left, row + 1), width_bytes);
    }
  }
  FillBlank(CellAt(g.left, g.bottom), g.right - g.left + 1);
}

inline void LineFeed() {
  if (g.y < g.bottom) {
    ++g.y;
  } else {
    ScrollUp();
  }
}

void PutChar(uint8_t c) {
  switch (c) {
    case 7:
      platform::VideoBeep();
      return;
    case 8:
      if (g.x > g.left) --g.x;
      return;
    case 10:
      LineFeed();
      return;
    case 13:
      g.x = g.left;
      return;
    default: {
      uint8_t* cell = CellAt(g.x, g.y);
      cell[0] = c;
      cell[1] = g.attr;
      if (++g.x > g.right) {
        g.x = g.left;
        LineFeed();
      }
    }
  }
}

inline int RelX() { return g.x - g.left + 1; }
inline int RelY() { return g.y - g.top + 1; }

// Window-relative; a cell outside the window leaves the cursor where it is.
void GotoXY(int x, int y) {
  if (x < 1 || y < 1 || x > g.right - g.left + 1 || y > g.bottom - g.top + 1) return;
  g.x = g.left + x - 1;
  g.y = g.top + y - 1;
}

// Interpreter moves reach the cursor as bytes: whatever the arithmetic gave is taken
// modulo 256, and a target outside the window is no move at all.
void MoveTo(int x, int y) { GotoXY(x & 0xFF, y & 0xFF); }

// The rarer actions are kept out of line so the per-byte path of the interpreter
// stays small (it measured a fifth faster on door output).
[[gnu::noinline]] void Clear() {
  int cells = g.right - g.left + 1;
  for (int row = g.top; row <= g.bottom; ++row) FillBlank(CellAt(g.left, row), cells);
  g.x = g.left;
  g.y = g.top;
}

void ClearEol() { FillBlank(CellAt(g.x, g.y), g.right - g.x + 1); }

void ApplyColour(unsigned n) {
  if (n == 0) {
    g.attr = 7;
  } else if (n == 1) {
    g.attr |= 0x08;
  } else if (n == 5) {
    g.attr |= 0x80;
  } else if (n >= 30 && n <= 37) {
    g.attr = static_cast<uint8_t>((g.attr & 0xF8) | platform::PcColourOfAnsi(int(n) - 30));
  } else if (n >= 40 && n <= 47) {
    g.attr = static_cast<uint8_t>((g.attr & 0x8F) | (platform::PcColourOfAnsi(int(n) - 40) << 4));
  }
}

inline bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// Reads the parameters that follow ESC [ in the buffer, number by number.
struct ParamReader {
  const uint8_t* p;
  const uint8_t* end;

  // Leading digits as a 16-bit value that wraps, as the terminal's own counter did;
  // no digit reads as 0.
  unsigned Number() {
    uint16_t v = 0;
    while (p < end && IsDigit(*p)) {
      v = static_cast<uint16_t>(v * 10 + (*p - '0'));
      ++p;
    }
    return v;
  }
  bool AtSemicolon() const { return p < end && *p == ';'; }
};

// The final byte of ESC [ parameters: carries out the sequence collected in the buffer.
[[gnu::noinline]] void FinishSequence(uint8_t final) {
  ParamReader r{g.esc + 2, g.esc + g.esc_len};
  int x = RelX();
  int y = RelY();
  switch (final) {
    case 'H':
    case 'F': {
      unsigned row = r.Number();
      if (!r.AtSemicolon()) {
        MoveTo(1, row);
      } else if (r.p + 1 < r.end && IsDigit(r.p[1])) {
        ++r.p;
        MoveTo(r.Number(), row);
      }
      break;
    }
    case 'A':
      MoveTo(x, y - r.Number());
      break;
    case 'B':
      MoveTo(x, y + r.Number());
      break;
    case 'C':
      MoveTo(x + r.Number(), y);
      break;
    case 'D':
      MoveTo(x - r.Number(), y);
      break;
    case 'J':
      if (r.Number() == 2) Clear();
      break;
    case 'm':
      for (;;) {
        ApplyColour(r.Number());
        if (!r.AtSemicolon()) break;
        ++r.p;
      }
      break;
    default:
      break;  // not one we know: dropped
  }
}

// ESC [ and one byte that is not a digit.
[[gnu::noinline]] void BracketAction(uint8_t c) {
  int x = RelX();
  int y = RelY();
  switch (c) {
    case 's':
      g.saved_x = static_cast<uint8_t>(x);
      g.saved_y = static_cast<uint8_t>(y);
      break;
    case 'u':
      GotoXY(g.saved_x, g.saved_y);
      break;
    case 'K':
      ClearEol();
      break;
    case 'H':
    case 'F':
      GotoXY(1, 1);
      break;
    case 'A':
      MoveTo(x, y - 1);
      break;
    case 'B':
      MoveTo(x, y + 1);
      break;
    case 'C':
      MoveTo(x + 1, y);
      break;
    case 'D':
      MoveTo(x - 1, y);
      break;
    default:
      break;  // ';', 'J', 'm' and the rest: dropped
  }
}

void IdleChar(uint8_t c) {
  switch (c) {
    case 0:
      return;
    case 8:
    case 127:
      if (g.x > g.left) {
        PutChar(8);
        PutChar(' ');
        PutChar(8);
      }
      return;
    case 9:
      do {
        PutChar(' ');
      } while (RelX() % 8 != 1);
      return;
    case 12:
      Clear();
      return;
    case 27:
      g.esc[0] = 27;
      g.esc_len = 1;
      return;
    default:
      PutChar(c);
  }
}

void WriteChar(uint8_t c) {
  switch (g.esc_len) {
    case 0:
      IdleChar(c);
      return;
    case 1:
      if (c == '[') {
        g.esc[1] = '[';
        g.esc_len = 2;
        return;
      }
      PutChar(27);
      if (c == 27) return;  // the new ESC stays pending
      g.esc_len = 0;
      PutChar(c);  // straight to the teletype: 12 is a glyph here
      return;
    case 2:
      if (IsDigit(c)) {
        g.esc[2] = c;
        g.esc_len = 3;
        return;
      }
      g.esc_len = 0;
      BracketAction(c);
      return;
    default:
      if (IsDigit(c) || c == ';') {
        if (g.esc_len < kEscBufferMax) g.esc[g.esc_len++] = c;
        return;
      }
      FinishSequence(c);
      g.esc_len = 0;
  }
}

// Bytes that are simply put as glyphs when no sequence is pending.
inline bool IsPlainGlyph(uint8_t c) { return c >= 32 && c != 127; }

}  // namespace

void LocalWindow(int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > kScreenCols || bottom > kScreenRows) return;
  if (left > right || top > bottom) return;
  g.left = left - 1;
  g.top = top - 1;
  g.right = right - 1;
  g.bottom = bottom - 1;
  g.x = g.left;
  g.y = g.top;
  SyncCursor();
}

void LocalPutChar(uint8_t c) {
  PutChar(c);
  SyncCursor();
}

void LocalGotoXY(int x, int y) {
  GotoXY(x, y);
  SyncCursor();
}

int LocalWhereX() { return RelX(); }
int LocalWhereY() { return RelY(); }

void LocalClear() {
  Clear();
  SyncCursor();
}

void LocalClearEol() { ClearEol(); }

uint8_t CurrentAttr() { return g.attr; }
void SetCurrentAttr(uint8_t attr) { g.attr = attr; }

void LocalWriteChar(uint8_t c) {
  WriteChar(c);
  SyncCursor();
}

void LocalWrite(std::string_view s) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data());
  const uint8_t* end = p + s.size();
  while (p < end) {
    if (g.esc_len == 0 && IsPlainGlyph(*p)) {
      // Most door output is text: put a run of glyphs along the row up to the
      // window's right edge in one go, then wrap once.
      int room = static_cast<int>(std::min<std::ptrdiff_t>(g.right - g.x + 1, end - p));
      uint8_t* cell = CellAt(g.x, g.y);
      const uint8_t attr = g.attr;
      int n = 0;
      while (n < room && IsPlainGlyph(p[n])) {
        cell[0] = p[n];
        cell[1] = attr;
        cell += 2;
        ++n;
      }
      p += n;
      g.x += n;
      if (g.x > g.right) {
        g.x = g.left;
        LineFeed();
      }
      continue;
    }
    if (g.esc_len >= 3) {
      // Colour sequences come before nearly every text: take their parameters in a
      // tight loop too.
      int len = g.esc_len;
      while (p < end && (IsDigit(*p) || *p == ';')) {
        if (len < kEscBufferMax) g.esc[len++] = *p;
        ++p;
      }
      g.esc_len = len;
      if (p == end) break;
    }
    WriteChar(*p++);
  }
  SyncCursor();
}

namespace {

// The rectangle in screen coordinates lies on the screen, corners in order.
bool RectOnScreen(int x1, int y1, int x2, int y2) {
  return x1 >= 1 && y1 >= 1 && x2 <= kScreenCols && y2 <= kScreenRows && x1 <= x2 && y1 <= y2;
}

}  // namespace

// There is no CGA adapter to blank during the copy, so the snow switch changes nothing
// here; a rectangle that leaves the screen would reach past the cells and is not copied.
void LocalSaveRect(int x1, int y1, int x2, int y2, uint8_t* buffer) {
  if (!RectOnScreen(x1, y1, x2, y2)) return;
  int row_bytes = (x2 - x1 + 1) * 2;
  for (int row = y1; row <= y2; ++row) {
    std::memcpy(buffer, CellAt(x1 - 1, row - 1), row_bytes);
    buffer += row_bytes;
  }
}

void LocalRestoreRect(int x1, int y1, int x2, int y2, const uint8_t* buffer) {
  if (!RectOnScreen(x1, y1, x2, y2)) return;
  int row_bytes = (x2 - x1 + 1) * 2;
  for (int row = y1; row <= y2; ++row) {
    std::memcpy(CellAt(x1 - 1, row - 1), buffer, row_bytes);
    buffer += row_bytes;
  }
}

void SetSnowCheck(bool on) { g.snow_check = on; }
bool SnowCheck() { return g.snow_check; }

void ResetLocalScreen() {
  g = LocalScreenState{};
  SyncCursor();
}

}  // namespace doorkit
