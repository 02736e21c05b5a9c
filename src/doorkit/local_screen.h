// The sysop's local screen: window, cursor, attribute, teletype rules, the ANSI
// interpreter that shows locally what the caller's terminal shows, and raw copies of
// screen rectangles. Cells live in the platform's video memory.
#pragma once

#include <cstdint>
#include <string_view>

namespace doorkit {

// Primitives (no escape processing). Positions are relative to the text window.
void LocalWindow(int left, int top, int right, int bottom);
void LocalPutChar(uint8_t c);
void LocalGotoXY(int x, int y);
int LocalWhereX();
int LocalWhereY();
void LocalClear();
void LocalClearEol();
uint8_t CurrentAttr();
void SetCurrentAttr(uint8_t attr);

// The interpreter: door output as the caller's ANSI terminal would show it. A
// sequence split over several calls acts as if written at once. The hardware cursor
// is kept where the window cursor is.
void LocalWriteChar(uint8_t c);
void LocalWrite(std::string_view s);

// Rectangle copies in screen coordinates; each cell is two bytes (char, attribute),
// row after row with no gaps, so the whole screen takes 4000 bytes. Neither looks at
// the window, the cursor or the attribute. A rectangle that does not lie on the
// screen with its corners in order is not copied.
void LocalSaveRect(int x1, int y1, int x2, int y2, uint8_t* buffer);
void LocalRestoreRect(int x1, int y1, int x2, int y2, const uint8_t* buffer);

// Whether rectangle copies avoid CGA snow (there is no CGA here; kept as a switch).
void SetSnowCheck(bool on);
bool SnowCheck();

}  // namespace doorkit
