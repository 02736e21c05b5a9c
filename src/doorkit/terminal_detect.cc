#include "doorkit/terminal_detect.h"

#include <string>
#include <string_view>

#include "doorkit/caller_charset.h"
#include "doorkit/console.h"
#include "doorkit/door_session.h"
#include "doorkit/module_resets.h"
#include "doorkit/serial_driver.h"
#include "doorkit/text.h"
#include "platform/clock.h"
#include "platform/program_end.h"
#include "platform/serial_line.h"
#include "platform/system.h"
#include "platform/video.h"

namespace doorkit {
namespace {

// Each query is followed by backspace-blank-backspace triplets that wipe what a
// terminal that does not understand it has printed.
constexpr std::string_view kAnsiProbe = "\x1b[6n\x08 \x08\x08 \x08\x08 \x08\x08 \x08";
constexpr std::string_view kRipProbe = "\x1b[!\x08 \x08\x08 \x08\x08 \x08";

// U+1E00: one column wide wherever UTF-8 is spoken (no East Asian ambiguity), and
// three printable glyphs in CP437.
constexpr std::string_view kUtf8ProbeChar = "\xe1\xb8\x80";
// The most a terminal that does not know the request can have printed: the three
// glyphs and ESC [ 6 n.
constexpr int kProbeMostColumns = 7;

int WaitByteWithin(platform::TickBudget& budget) {
  platform::VideoFlush();  // the sysop sees the screen as it is while the caller thinks
  for (;;) {
    if (!ComCarrier()) platform::EndProgram(0);
    if (ComCharReady()) return ComReadChar();
    if (!budget.Spend()) return -1;
    // Sleep until a byte comes or the tick count moves on, whichever is first.
    ComWaitInput(platform::MsUntilNextTick());
  }
}

// What the start-up probe learnt of RIP: whether it asked, and the answer.
struct RipProbe {
  bool asked = false;
  bool answered = false;
} g_rip;

// A RIP terminal's answer to ESC[! ("RIPSCRIP" and six digits) is at most this long.
constexpr int kMostRipAnswer = 32;

// Reads a cursor-position report, ESC [ row ; column R, whose first byte `first` has
// been read already, within `budget`; the column, or 0 when something else (or
// nothing) came. Reading stops at the first byte that does not fit; what follows it
// stays for later reads.
int ReadCursorColumn(int first, platform::TickBudget& budget) {
  if (first != 27) return 0;
  if (WaitByteWithin(budget) != '[') return 0;
  int numbers[2] = {0, 0};
  int which = 0;
  int digits = 0;
  for (;;) {
    int c = WaitByteWithin(budget);
    if (c >= '0' && c <= '9') {
      if (++digits > 5) return 0;
      numbers[which] = numbers[which] * 10 + (c - '0');
    } else if (c == ';' && which == 0 && digits > 0) {
      which = 1;
      digits = 0;
    } else if (c == 'R' && which == 1 && digits > 0) {
      return numbers[1];
    } else {
      return 0;
    }
  }
}

// Reads the answers to a probe: when RIP was asked, a RIP terminal's answer comes
// first and is taken whole; then the cursor report, whose column is returned (0 when
// none came within `budget`).
int ReadProbeAnswers(platform::TickBudget& budget, bool rip_asked) {
  int c = WaitByteWithin(budget);
  if (rip_asked && c == 'R') {
    g_rip.answered = true;
    for (int n = 0; n < kMostRipAnswer && c != 27 && c >= 0; ++n) c = WaitByteWithin(budget);
  }
  return ReadCursorColumn(c, budget);
}

bool Probe(std::string_view query, int expected) {
  while (ComCarrier() && ComCharReady()) ComReadChar();
  DoorWrite(query);
  int c = WaitRemoteByte(Session().BaudRate < 2400 ? 6 : 3);
  if (c != expected) return false;
  // The rest of the answer is not for the application: swallow until a quiet second.
  while (ComCarrier()) {
    if (WaitRemoteByte(1) == -1) break;
  }
  return true;
}

}  // namespace

bool DoorDetectAnsi() {
  if (Session().BaudRate == 0) return true;
  return Probe(kAnsiProbe, 27);
}

bool DoorDetectRip() {
  if (Session().BaudRate == 0) return false;
  if (!g_rip.asked) DoorProbeTerminal(true, false);
  return g_rip.answered;
}

bool DoorProbeTerminal(bool ask_rip, bool ask_utf8) {
  if (Session().BaudRate == 0) return false;
  // Type-ahead is not an answer. Bounded, so a line that never stops sending cannot
  // keep the door here.
  for (int n = 0; n < 4 * kRxRingSize && ComCarrier() && ComCharReady(); ++n) ComReadChar();
  // Straight to the caller: the local screen has nothing to show for it. The cursor
  // report comes last and ends the wait, so a terminal that answers costs no more than
  // its round trip.
  std::string probe;
  if (ask_rip) {
    g_rip.asked = true;
    probe.append(kRipProbe);
  }
  if (ask_utf8) {
    probe.append("\r").append(kUtf8ProbeChar).append("\x1b[6n");
  } else {
    probe.append(kAnsiProbe);
  }
  ComWrite(probe);
  platform::TickBudget budget(18 * (Session().BaudRate < 2400 ? 2 : 1));
  int column = ReadProbeAnswers(budget, ask_rip);
  if (!ask_utf8) return false;
  int written = column >= 2 ? column - 1 : kProbeMostColumns;
  if (written > kProbeMostColumns) written = kProbeMostColumns;
  std::string blank(static_cast<size_t>(written) + 2, ' ');
  blank.front() = blank.back() = '\r';
  ComWrite(blank);
  return column == 2;
}

void DoorDetectCharset() {
  if (Session().BaudRate == 0) return;
  if (auto named = platform::GetEnv("ZORVIK_CHARSET")) {
    std::string upper = UpperCase(*named);
    if (upper == "UTF8" || upper == "UTF-8") {
      SetCallerCharset(CallerCharset::kUtf8);
      return;
    }
    if (upper == "CP437") {
      SetCallerCharset(CallerCharset::kCp437);
      return;
    }
    SysopLine(Cut255("\xfe ZORVIK_CHARSET '" + *named +
                     "' is neither utf8 nor cp437: asking the terminal"));
  }
  SetCallerCharset(CallerCharset::kCp437);  // the probe's bytes go out as they are
  // A drop file that gives ANSI already leaves nothing for RIP to switch on.
  SetCallerCharset(DoorProbeTerminal(!Session().AnsiGraphics, true) ? CallerCharset::kUtf8
                                                                    : CallerCharset::kCp437);
}

bool DoorProbeUtf8() { return DoorProbeTerminal(false, true); }

void ResetTerminalProbes() { g_rip = RipProbe(); }

int WaitRemoteByte(int16_t seconds) {
  platform::TickBudget budget(18 * static_cast<int32_t>(seconds));
  return WaitByteWithin(budget);
}

}  // namespace doorkit
