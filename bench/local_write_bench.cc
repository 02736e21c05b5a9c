// LocalWrite on the kind of output a door sends: colour sequences before almost every
// piece of text, cursor moves, code-page-437 boxes and rules, line ends that scroll
// the window, clears, line-editor echo. The same bytes go through libvterm's screen
// layer in the same run when it is there, as a yardstick.
//
// Two ways of feeding each: the stream whole, and cut into the pieces the door's
// console writes one call at a time (a colour sequence, a text, a line end).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "doorkit/console.h"
#include "doorkit/local_screen.h"
#include "doorkit/reset_for_tests.h"
#include "platform/video.h"

#ifdef ZORVIK_HAVE_LIBVTERM
#include <vterm.h>
#endif

namespace {

// The console's colour sequence for foreground fg, background bg (bg 8-15 blink).
std::string ColourSeq(int fg, int bg) {
  return doorkit::AnsiColorSeq(static_cast<uint8_t>(bg * 16 + fg));
}

std::string Goto(int x, int y) {
  return "\x1b[" + std::to_string(y) + ";" + std::to_string(x) + "H";
}

class DoorStream {
 public:
  explicit DoorStream(size_t target_bytes) {
    while (bytes_ < target_bytes) {
      TitleAndMenu();
      ReadAds();
      Listing();
      Editing();
    }
  }
  const std::vector<std::string>& pieces() const { return pieces_; }
  std::string Whole() const {
    std::string s;
    s.reserve(bytes_);
    for (const std::string& p : pieces_) s += p;
    return s;
  }
  size_t bytes() const { return bytes_; }

 private:
  void Put(std::string s) {
    bytes_ += s.size();
    pieces_.push_back(std::move(s));
  }
  // DoorWriteLn: the text, the line end in grey on black, the colour back.
  void Line(const std::string& text, int fg, int bg) {
    Put(text);
    Put(ColourSeq(7, 0));
    Put("\r\n");
    Put(ColourSeq(fg, bg));
  }
  std::string Words(size_t n) {
    static const char* kWords[] = {"for",  "sale",  "bicycle", "modem", "14400", "baud",
                                   "call", "after", "six",     "good",  "price", "used",
                                   "sofa", "cheap", "wanted",  "disks", "VGA",   "card"};
    std::string s;
    while (s.size() < n) {
      if (!s.empty()) s += ' ';
      s += kWords[rng_() % (sizeof kWords / sizeof kWords[0])];
    }
    s.resize(n);
    return s;
  }

  void TitleAndMenu() {
    Put("\x1b[2J");
    Put(ColourSeq(11, 1));
    Line("\xc9" + std::string(58, '\xcd') + "\xbb", 11, 1);
    Line("\xba" + std::string(18, ' ') + "Classified Ads Door" + std::string(21, ' ') + "\xba", 11,
         1);
    Line("\xc8" + std::string(58, '\xcd') + "\xbc", 11, 1);
    const char* kItems[] = {"[R] Read ads", "[P] Post an ad", "[E] Edit your ads",
                            "[S] Scan for new ads", "[Q] Quit to the BBS"};
    int y = 8;
    for (const char* item : kItems) {
      Put(Goto(20, y++));
      Put(ColourSeq(14, 0));
      Put(std::string(item, 3));
      Put(ColourSeq(7, 0));
      Put(item + 3);
    }
    Put(Goto(20, 15));
    Put(ColourSeq(15, 0));
    Put("Your choice: ");
    Put("\x1b[K");
  }

  void ReadAds() {
    for (int ad = 0; ad < 3; ++ad) {
      Put("\x1b[2J");
      Put(ColourSeq(10, 0));
      Line("Category: For sale   Ad " + std::to_string(ad + 1) + " of 42", 10, 0);
      Put(ColourSeq(8, 0));
      Line(std::string(79, '\xc4'), 8, 0);
      Put(ColourSeq(14, 0));
      Line("Heading: " + Words(30), 14, 0);
      Put(ColourSeq(3, 0));
      Line("Posted by: Anonymous   on 07.03.1994", 3, 0);
      Put(ColourSeq(7, 0));
      for (int i = 0; i < 5; ++i) Line(Words(70), 7, 0);
      Put(ColourSeq(8, 0));
      Line(std::string(79, '\xc4'), 8, 0);
      Put(Goto(1, 22));
      Put(ColourSeq(15, 4));
      Put(" [N]ext  [P]revious  [R]eply  [Q]uit \xfe ");
      Put("\x1b[K");
    }
  }

  // A long list: the window scrolls.
  void Listing() {
    Put("\x1b[2J");
    for (int i = 0; i < 40; ++i) {
      Put(ColourSeq(14, 0));
      Put(std::to_string(100 + i));
      Put(ColourSeq(11, 0));
      Put("  " + Words(20) + "  ");
      Put(ColourSeq(7, 0));
      Line(Words(40), 7, 0);
    }
  }

  // The line editor's echo: typed letters, backspaces, a redraw of the line.
  void Editing() {
    Put(Goto(1, 20));
    Put(ColourSeq(15, 1));
    std::string text = Words(60);
    for (size_t i = 0; i < text.size(); ++i) {
      Put(std::string(1, text[i]));
      if (i % 13 == 12) Put("\b \b");
    }
    Put("\r");
    Put("\x1b[K");
    Put(text);
    Put("\r\n");
  }

  std::mt19937 rng_{1994};
  std::vector<std::string> pieces_;
  size_t bytes_ = 0;
};

const DoorStream& Stream() {
  static const DoorStream stream(256 * 1024);
  return stream;
}

void StartLocalScreen() {
  doorkit::ResetForTests();
  doorkit::LocalWindow(1, 1, 80, 23);
}

void BM_LocalWriteWhole(benchmark::State& state) {
  std::string whole = Stream().Whole();
  StartLocalScreen();
  for (auto _ : state) {
    doorkit::LocalWrite(whole);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * whole.size()));
}
BENCHMARK(BM_LocalWriteWhole);

void BM_LocalWritePieces(benchmark::State& state) {
  const auto& pieces = Stream().pieces();
  StartLocalScreen();
  for (auto _ : state) {
    for (const std::string& p : pieces) doorkit::LocalWrite(p);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Stream().bytes()));
}
BENCHMARK(BM_LocalWritePieces);

#ifdef ZORVIK_HAVE_LIBVTERM
// libvterm with its screen layer (cells kept, as ours are), 8-bit input: the stream
// holds no bytes 80h-9Fh, so both read the same characters.
struct VTermScreenUnderTest {
  VTermScreenUnderTest() {
    vt = vterm_new(25, 80);
    vterm_set_utf8(vt, 0);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
  }
  ~VTermScreenUnderTest() { vterm_free(vt); }
  VTerm* vt;
};

void BM_LibVTermWhole(benchmark::State& state) {
  std::string whole = Stream().Whole();
  VTermScreenUnderTest t;
  for (auto _ : state) {
    vterm_input_write(t.vt, whole.data(), whole.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * whole.size()));
}
BENCHMARK(BM_LibVTermWhole);

void BM_LibVTermPieces(benchmark::State& state) {
  const auto& pieces = Stream().pieces();
  VTermScreenUnderTest t;
  for (auto _ : state) {
    for (const std::string& p : pieces) vterm_input_write(t.vt, p.data(), p.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Stream().bytes()));
}
BENCHMARK(BM_LibVTermPieces);
#endif

}  // namespace

BENCHMARK_MAIN();
