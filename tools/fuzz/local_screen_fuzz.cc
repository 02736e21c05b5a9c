// libFuzzer target for the local screen's ANSI interpreter (scripts/fuzz.sh runs it).
//
// The first byte picks a text window, the second how the rest is cut into writes.
// Whatever the bytes, the cursor stays in the window, the hardware cursor follows it,
// no cell outside the window changes, and cutting the input up changes nothing.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "doorkit/local_screen.h"
#include "doorkit/reset_for_tests.h"
#include "fuzz_support.h"
#include "platform/video.h"

namespace {

struct Window {
  int left, top, right, bottom;
};
constexpr Window kWindows[] = {{1, 1, 80, 23}, {1, 1, 80, 25},   {1, 24, 80, 25},
                               {11, 5, 20, 8}, {80, 25, 80, 25}, {3, 3, 3, 20}};

struct Result {
  uint8_t cells[platform::kScreenBytes];
  int x, y;
  uint8_t attr;
};

void Check(bool ok) {
  if (!ok) std::abort();
}

void Run(const Window& w, std::string_view input, size_t stride, Result& out) {
  doorkit::ResetForTests();
  uint8_t* mem = platform::VideoMemory();
  for (int i = 0; i < platform::kScreenBytes; ++i) mem[i] = static_cast<uint8_t>(i * 7);
  uint8_t before[platform::kScreenBytes];
  std::memcpy(before, mem, sizeof before);
  doorkit::LocalWindow(w.left, w.top, w.right, w.bottom);
  for (size_t pos = 0; pos < input.size(); pos += stride) {
    doorkit::LocalWrite(input.substr(pos, stride));
    int x = doorkit::LocalWhereX();
    int y = doorkit::LocalWhereY();
    Check(x >= 1 && x <= w.right - w.left + 1 && y >= 1 && y <= w.bottom - w.top + 1);
    int hx, hy;
    platform::VideoGetCursor(hx, hy);
    Check(hx == w.left - 2 + x && hy == w.top - 2 + y);
  }
  for (int y = 1; y <= platform::kScreenRows; ++y) {
    for (int x = 1; x <= platform::kScreenCols; ++x) {
      if (x >= w.left && x <= w.right && y >= w.top && y <= w.bottom) continue;
      int off = ((y - 1) * platform::kScreenCols + (x - 1)) * 2;
      Check(mem[off] == before[off] && mem[off + 1] == before[off + 1]);
    }
  }
  std::memcpy(out.cells, mem, sizeof out.cells);
  out.x = doorkit::LocalWhereX();
  out.y = doorkit::LocalWhereY();
  out.attr = doorkit::CurrentAttr();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const Window& w = kWindows[data[0] % (sizeof kWindows / sizeof kWindows[0])];
  size_t stride = 1 + data[1] % 16;
  std::string_view input(reinterpret_cast<const char*>(data + 2), size - 2);
  static Result whole, split;
  Run(w, input, input.size() ? input.size() : 1, whole);
  Run(w, input, stride, split);
  Check(std::memcmp(whole.cells, split.cells, sizeof whole.cells) == 0);
  Check(whole.x == split.x && whole.y == split.y && whole.attr == split.attr);
  return 0;
}
