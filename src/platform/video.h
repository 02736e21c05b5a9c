// The PC text screen: an 80x25 store of (character, attribute) cells, the hardware
// cursor and its shape, and a view that draws the store on the sysop's terminal.
//
// The store is the whole truth; the view only mirrors it. When the door has no
// terminal (standard output is not a tty, or it is the caller's line) it runs
// headless: the store is kept and can be dumped, nothing is drawn.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

constexpr int kScreenCols = 80;
constexpr int kScreenRows = 25;
constexpr int kScreenBytes = kScreenCols * kScreenRows * 2;

// The cells, row after row: cell (x, y) from 0 at offset (y * 80 + x) * 2.
uint8_t* VideoMemory();

// Hardware cursor, 0-based column and row.
void VideoSetCursor(int x, int y);
void VideoGetCursor(int& x, int& y);
// Cursor shape as the video BIOS gives it (start line high byte, end line low);
// bit 13 (0x2000) hides the cursor.
uint16_t VideoGetCursorShape();
void VideoSetCursorShape(uint16_t shape);
// The text mode found at start-up: 3 (colour) or 7 (monochrome).
int VideoStartupMode();
void VideoBeep();

// Starts drawing on the terminal at `fd`, when it is a terminal. Returns whether a
// view is drawn. A terminal smaller than 80x25 shows what fits from the top left
// (on 80x24: the door's rows and the first status row); one smaller than 80x24 gives
// its last row to a one-line notice. A change of size redraws everything. A terminal
// that goes away (EIO) ends the view: the door goes on headless.
bool VideoOpenView(int fd);
bool VideoHasView();
// Draws what changed since the last flush; also rewrites the screen dump file when
// ZORVIK_SCREEN_DUMP names one.
void VideoFlush();
// Final flush; leaves the terminal's cursor below the picture with colours reset, so
// what the screen showed last stays readable.
void VideoCloseView();

// Around another program using the terminal: leaves it with ordinary colours,
// cursor and wrapping, then redraws the whole picture when the door takes it back.
void VideoSuspendView();
void VideoResumeView();

}  // namespace platform
