#include "platform/video.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/cp437.h"
#include "platform/module_resets.h"
#include "platform/pc_colour.h"
#include "platform/system.h"

namespace platform {
namespace {

struct VideoState {
  uint8_t cells[kScreenBytes];
  uint8_t shown[kScreenBytes];
  int cx = 0, cy = 0;
  uint16_t shape = 0x0607;
  bool beep = false;
  int fd = -1;              // the sysop's terminal, -1 when headless
  bool full_redraw = true;  // the terminal's picture is unknown
  // The part of the store the terminal shows, from the top left: all of it on 80x25
  // or more. A terminal smaller than 80x24 gives its last row to `notice`.
  int rows = kScreenRows, cols = kScreenCols;
  std::string notice;
  int shown_cx = -1, shown_cy = -1;
  bool shown_cursor_on = false;
} g;

volatile sig_atomic_t g_resized = 1;

void OnResize(int) { g_resized = 1; }

void ClearStore() {
  for (int i = 0; i < kScreenBytes; i += 2) {
    g.cells[i] = ' ';
    g.cells[i + 1] = 7;
  }
}

struct Init {
  Init() { ClearStore(); }
} g_init;

void WriteAll(int fd, const std::string& s) {
  size_t off = 0;
  while (off < s.size()) {
    ssize_t n = ::write(fd, s.data() + off, s.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        usleep(1000);
        continue;
      }
      // The terminal has gone away (its window or ssh closed): go on headless.
      if (fd == g.fd && (errno == EIO || errno == ENXIO || errno == EBADF || errno == EPIPE)) {
        g.fd = -1;
      }
      return;
    }
    off += static_cast<size_t>(n);
  }
}

void AppendSgr(uint8_t attr, std::string& out) {
  out += "\x1b[0;";
  int fg = AnsiColourOfPc(attr);
  out += std::to_string((attr & 8) ? 90 + fg : 30 + fg);
  out += ";";
  out += std::to_string(40 + AnsiColourOfPc(attr >> 4));
  if (attr & 0x80) out += ";5";
  out += "m";
}

void AppendMove(int x, int y, std::string& out) {
  out += "\x1b[" + std::to_string(y + 1) + ";" + std::to_string(x + 1) + "H";
}

// The one-line notice of a terminal too small for the door's screen, cut to its width.
std::string SmallNotice(int cols, int rows) {
  std::string text =
      "ZORVIK needs 80x25; this terminal is " + std::to_string(cols) + "x" + std::to_string(rows);
  if (text.size() > static_cast<size_t>(cols)) text.resize(static_cast<size_t>(cols));
  return text;
}

void CheckSize() {
  if (!g_resized) return;
  g_resized = 0;
  struct winsize ws {};
  g.rows = kScreenRows;
  g.cols = kScreenCols;
  g.notice.clear();
  // An unknown size is drawn whole and hoped for. 80x24 shows rows 1-24 (the door's
  // rows and the first status row) and needs no notice.
  if (ioctl(g.fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    g.cols = ws.ws_col < kScreenCols ? ws.ws_col : kScreenCols;
    g.rows = ws.ws_row < kScreenRows ? ws.ws_row : kScreenRows;
    if (ws.ws_col < kScreenCols || ws.ws_row < kScreenRows - 1) {
      g.notice = SmallNotice(ws.ws_col, ws.ws_row);
      if (ws.ws_row - 1 < g.rows) g.rows = ws.ws_row - 1;
    }
  }
  g.full_redraw = true;
}

void DrawView() {
  CheckSize();
  std::string out;
  out.reserve(1024);
  int last_attr = -1;
  int px = -1, py = -1;  // where the terminal's cursor is after our output
  if (g.full_redraw) {
    out += "\x1b[?7l\x1b[0m\x1b[2J";  // no autowrap: the bottom-right cell must not scroll
    g.shown_cursor_on = true;
    if (!g.notice.empty()) {
      AppendMove(0, g.rows, out);
      out += "\x1b[7m" + g.notice + "\x1b[0m";
      px = py = -1;
    }
  }
  for (int y = 0; y < g.rows; ++y) {
    for (int x = 0; x < g.cols; ++x) {
      int i = (y * kScreenCols + x) * 2;
      if (!g.full_redraw && g.cells[i] == g.shown[i] && g.cells[i + 1] == g.shown[i + 1]) continue;
      if (px != x || py != y) AppendMove(x, y, out);
      if (g.cells[i + 1] != last_attr) {
        last_attr = g.cells[i + 1];
        AppendSgr(static_cast<uint8_t>(last_attr), out);
      }
      AppendGlyphUtf8(g.cells[i], out);
      g.shown[i] = g.cells[i];
      g.shown[i + 1] = g.cells[i + 1];
      px = x + 1;
      py = y;
      if (px >= g.cols) px = -1;
    }
  }
  g.full_redraw = false;
  if (g.beep) {
    out += "\a";
    g.beep = false;
  }
  bool cursor_on = (g.shape & 0x2000) == 0;
  if (cursor_on != g.shown_cursor_on) {
    out += cursor_on ? "\x1b[?25h" : "\x1b[?25l";
    g.shown_cursor_on = cursor_on;
  }
  if (!out.empty() || g.cx != g.shown_cx || g.cy != g.shown_cy) {
    // A cursor outside what the terminal shows waits at the nearest cell it does.
    int x = g.cx < g.cols ? g.cx : g.cols - 1;
    int y = g.cy < g.rows ? g.cy : g.rows - 1;
    AppendMove(x < 0 ? 0 : x, y < 0 ? 0 : y, out);
    g.shown_cx = g.cx;
    g.shown_cy = g.cy;
  }
  if (!out.empty()) WriteAll(g.fd, out);
}

// The screen as text: 25 lines of UTF-8 glyphs, an empty line, 25 lines of 160 hex
// digits (the attributes), and a last line "cursor X Y" (1-based).
std::string VideoDumpText() {
  std::string out;
  for (int y = 0; y < kScreenRows; ++y) {
    for (int x = 0; x < kScreenCols; ++x) AppendGlyphUtf8(g.cells[(y * kScreenCols + x) * 2], out);
    out += "\n";
  }
  out += "\n";
  static const char kHex[] = "0123456789ABCDEF";
  for (int y = 0; y < kScreenRows; ++y) {
    for (int x = 0; x < kScreenCols; ++x) {
      uint8_t a = g.cells[(y * kScreenCols + x) * 2 + 1];
      out += kHex[a >> 4];
      out += kHex[a & 15];
    }
    out += "\n";
  }
  out += "cursor " + std::to_string(g.cx + 1) + " " + std::to_string(g.cy + 1) + "\n";
  return out;
}

void WriteDumpFile() {
  auto path = GetEnv("ZORVIK_SCREEN_DUMP");
  if (!path || path->empty()) return;
  std::string tmp = *path + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (f == nullptr) return;
  std::string text = VideoDumpText();
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  std::rename(tmp.c_str(), path->c_str());
}

}  // namespace

uint8_t* VideoMemory() { return g.cells; }

void VideoSetCursor(int x, int y) {
  g.cx = x;
  g.cy = y;
}

void VideoGetCursor(int& x, int& y) {
  x = g.cx;
  y = g.cy;
}

uint16_t VideoGetCursorShape() { return g.shape; }
void VideoSetCursorShape(uint16_t shape) { g.shape = shape; }
int VideoStartupMode() { return GetEnv("ZORVIK_MONO") ? 7 : 3; }
void VideoBeep() { g.beep = true; }

bool VideoOpenView(int fd) {
  if (fd < 0 || !isatty(fd)) return false;
  g.fd = fd;
  g.full_redraw = true;
  g_resized = 1;
  struct sigaction sa {};
  sa.sa_handler = OnResize;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &sa, nullptr);
  return true;
}

bool VideoHasView() { return g.fd >= 0; }

void VideoFlush() {
  if (g.fd >= 0) DrawView();
  WriteDumpFile();
}

void VideoCloseView() {
  VideoFlush();
  if (g.fd < 0) return;
  std::string out = "\x1b[0m\x1b[?25h\x1b[?7h";
  // Below the last row that holds anything, so the picture stays readable.
  int last = 0;
  for (int y = 0; y < g.rows; ++y) {
    for (int x = 0; x < g.cols; ++x) {
      int i = (y * kScreenCols + x) * 2;
      if (g.cells[i] != ' ' || (g.cells[i + 1] & 0x70) != 0) last = y;
    }
  }
  int bottom = g.notice.empty() ? g.rows - 1 : g.rows;  // the terminal's last row
  AppendMove(0, last + 1 < bottom ? last + 1 : bottom, out);
  out += "\r\n";
  if (g.fd >= 0) WriteAll(g.fd, out);
  g.fd = -1;
}

void VideoSuspendView() {
  if (g.fd < 0) return;
  WriteAll(g.fd, "\x1b[0m\x1b[?25h\x1b[?7h");
}

void VideoResumeView() {
  if (g.fd < 0) return;
  g.full_redraw = true;
  g.shown_cx = g.shown_cy = -1;
  g_resized = 1;
  VideoFlush();
}

void VideoResetForTest() {
  ClearStore();
  g.cx = g.cy = 0;
  g.shape = 0x0607;
  g.beep = false;
  g.fd = -1;
  g.full_redraw = true;
  g.rows = kScreenRows;
  g.cols = kScreenCols;
  g.notice.clear();
  g_resized = 1;
}

}  // namespace platform
