#include "doorkit/terminal_detect.h"

#include <string_view>

#include "doorkit/console.h"
#include "doorkit/door_session.h"
#include "doorkit/serial_driver.h"
#include "platform/clock.h"
#include "platform/program_end.h"
#include "platform/serial_line.h"
#include "platform/video.h"

namespace doorkit {
namespace {

// Each query is followed by backspace-blank-backspace triplets that wipe what a
// terminal that does not understand it has printed.
constexpr std::string_view kAnsiProbe = "\x1b[6n\x08 \x08\x08 \x08\x08 \x08\x08 \x08";
constexpr std::string_view kRipProbe = "\x1b[!\x08 \x08\x08 \x08\x08 \x08";

uint16_t TickWord() { return static_cast<uint16_t>(platform::BiosTicks() & 0xFFFF); }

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
  return Probe(kRipProbe, 'R');
}

int WaitRemoteByte(int16_t seconds) {
  uint16_t last = TickWord();
  int32_t remaining = 18 * static_cast<int32_t>(seconds);
  platform::VideoFlush();  // the sysop sees the screen as it is while the caller thinks
  for (;;) {
    if (!ComCarrier()) platform::EndProgram(0);
    if (ComCharReady()) return ComReadChar();
    uint16_t now = TickWord();
    if (now != last) {
      --remaining;
      last = now;
      if (remaining <= 0) return -1;
    }
    // Sleep until a byte comes or the tick count moves on, whichever is first.
    ComWaitInput(platform::MsUntilNextTick());
  }
}

}  // namespace doorkit
