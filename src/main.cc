// The door's entry: sets up the local console, runs the call, and at every end runs
// the exit steps and hands the sysop's terminal back as it was.
#include <cstdio>
#include <string>
#include <vector>

#include "ads/main_menu.h"
#include "doorkit/console.h"
#include "doorkit/door_init.h"
#include "doorkit/failure_notice.h"
#include "platform/dos_error.h"
#include "platform/keyboard.h"
#include "platform/program_end.h"
#include "platform/signals.h"
#include "platform/video.h"

namespace {

// Follows doorkit::kUsageLine.
constexpr char kUsage[] =
    "\n"
    "       zorvik --help | --version\n"
    "\n"
    "ZORVIK is a classified-ads door: the host BBS starts it for one caller on one\n"
    "node. It works in its current directory (rules.dat, the category files, lock.rec,\n"
    "date.dat, reader.dat, zorvik.log); start every node there to share the ads.\n"
    "\n"
    "  DOOR.CFG  the door configuration file, five lines: the BBS type (GAP DOOR.SYS,\n"
    "            PCB PCBOARD.SYS, SF SFDOORS.DAT, RBBS DORINFO1.DEF, WC CALLINFO.BBS,\n"
    "            TRIBBS TRIBBS.SYS, WWIV CHAIN.TXT, DOOR32 DOOR32.SYS), the directory\n"
    "            of the drop file, the BBS name, a free line, a locked port speed\n"
    "            (0 or empty: not locked)\n"
    "  /L        local logon: asks the sysop's name, reads no drop file\n"
    "  IRQ       0-15: a nonstandard IRQ for the serial port (0: the standard one)\n"
    "  -h, --help     this text\n"
    "  --version      the name and version\n"
    "\n"
    "Environment:\n"
    "  ZORVIK_COM1 .. ZORVIK_COM4\n"
    "            the line that serves COM1..COM4: a serial device path, fd:N (an\n"
    "            inherited descriptor), telnet:N (an inherited socket that speaks\n"
    "            telnet), socket:N (an inherited socket, telnet answered if it\n"
    "            comes), stdio (standard input and output), or connect:HOST:PORT\n"
    "            (the door connects to a port the host opened). Unset: the handle\n"
    "            that DOOR32.SYS names, else /dev/ttyS0 .. /dev/ttyS3\n"
    "  ZORVIK_CHARSET=utf8|cp437\n"
    "            the caller's character set, without asking the terminal (unset: the\n"
    "            door asks it at start-up whether it is UTF-8)\n"
    "  ZORVIK_DRIVE_C (any letter A-Z)\n"
    "            the directory that the DOS drive C: stands for in paths (default /)\n"
    "  ZORVIK_SCREEN_DUMP=FILE\n"
    "            writes the local screen to FILE at every key wait and at the end\n"
    "  ZORVIK_MONO\n"
    "            set: start as on a monochrome text screen\n"
    "  ZORVIK_HTML_DIR=DIR\n"
    "            writes the ads as web pages into DIR after every post, edit and\n"
    "            delete (unset: never; zorvik-ads html writes them on demand)\n"
    "  SLBBS     the host BBS directory with CONFIG.SL2, where replies are mailed\n"
    "            (default: the current directory)\n"
    "  ZORVIK_REPLY_COMMAND=PROGRAM\n"
    "            on a host without that MAIL base: delivers a reply, run with the\n"
    "            recipient, sender and subject as arguments and the letter on its\n"
    "            standard input; exit code 0 is delivered\n"
    "  ZORVIK_SYSOP_KEYS=1\n"
    "            the terminal of a local session that a drop file asked for is the\n"
    "            sysop's: F6, F7, F10 and Alt-D work there (they do in /L anyway)\n"
    "  COMSPEC, SHELL\n"
    "            the shell the sysop's Alt-D opens (default /bin/sh)\n"
    "\n"
    "The manual page zorvik(1) says more.\n";

// --help, -h and --version as the first parameter: answered on standard output, and
// nothing else happens (no screen is drawn, no file read).
bool AnsweredOption(const std::vector<std::string>& args) {
  if (args.empty()) return false;
  // Just the first parameter is compared, so `/L --help` is no request for help and starts the
  // door.
  if (args[0] == "--help" || args[0] == "-h") {
    std::fputs(doorkit::kUsageLine, stdout);
    std::fputs(kUsage, stdout);
    return true;
  }
  if (args[0] == "--version") {
    // The three pieces are joined as adjacent string literals, so ZORVIK_VERSION has to be defined
    // as a quoted string or this line does not compile.
    std::fputs("ZORVIK " ZORVIK_VERSION "\n", stdout);
    return true;
  }
  return false;
}

// The local console: the sysop's terminal, unless the caller's line is our own
// standard input and output (then there is no local screen or keyboard at all).
void ConsoleStartUp() {
  const bool callers = doorkit::CallerOnStandardIo();
  // Told to the door kit in both cases, before the early return, so the setting is made whether or
  // not a local console follows.
  doorkit::SetStandardIoIsCallers(callers);
  if (callers) return;
  // The keyboard is opened only when the view could be; without a local screen no local keys are
  // taken either.
  if (platform::VideoOpenView(1)) platform::KeyboardOpen(0);
}

// Runs at the end of every call that gets past the options, even when ConsoleStartUp opened
// neither view nor keyboard, so both closes have to accept being called with nothing open.
void ConsoleEnd() {
  platform::VideoCloseView();
  platform::KeyboardClose();
}

}  // namespace

int main(int argc, char** argv) {
  // The program's own name is left out, so args[0] is the first real parameter.
  std::vector<std::string> args(argv + 1, argv + argc);
  // Returns before any handler, console or exit step exists, so there is nothing to undo. The
  // flush is checked because the text may still sit in the stdio buffer: output to a full disk
  // fails only here, and the exit code is then 1.
  if (AnsweredOption(args)) return std::fflush(stdout) == 0 ? 0 : 1;
  // Installed before ConsoleStartUp, so the handlers are already in place when the terminal is
  // taken over.
  platform::InstallSignalHandlers();
  doorkit::SetCommandLine(args);
  ConsoleStartUp();
  // Stays 0 when RunDoor simply returns.
  int code = 0;
  try {
    // A ProgramEnd thrown from anywhere below unwinds to here, running the destructors on its way,
    // and then joins the same closing steps as a normal return.
    ads::RunDoor();
  } catch (const platform::ProgramEnd& end) {
    // The code is kept for every kind of end; the messages below are for run-time errors alone, so
    // any other kind ends without them.
    code = end.code;
    if (end.kind == platform::EndKind::kRunTimeError) {
      // Both messages go out before the exit steps and ConsoleEnd, while the console is still up.
      // The sysop gets the report of the error itself, the caller a notice made from the file
      // concerned and the meaning of the code.
      doorkit::SysopLine(platform::RunTimeErrorReport(end));
      doorkit::TellCallerOfFailure(
          doorkit::FailureNoticeFor(end.file, platform::DosErrorMeaning(end.code)));
    }
  }
  // Placed after the catch so that both ways out of RunDoor reach it. The steps, such as the
  // closing of the user files, run ahead of ConsoleEnd, so the local screen is still there while
  // they work.
  platform::RunExitSteps();
  ConsoleEnd();
  // An exit status carries eight bits, and the mask makes that cut explicit: 258 leaves as 2, -1
  // as 255 and 256 as 0.
  return code & 0xFF;
}
