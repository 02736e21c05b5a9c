#include "doorkit/door_init.h"

#include "doorkit/access_report.h"
#include "doorkit/console.h"
#include "doorkit/door_session.h"
#include "doorkit/drop_files.h"
#include "doorkit/local_screen.h"
#include "doorkit/serial_driver.h"
#include "doorkit/session_clock.h"
#include "doorkit/status_line.h"
#include "doorkit/terminal_detect.h"
#include "doorkit/text.h"
#include "platform/clock.h"
#include "platform/file_status.h"
#include "platform/input_wait.h"
#include "platform/keyboard.h"
#include "platform/line_failure.h"
#include "platform/program_end.h"
#include "platform/serial_line.h"
#include "platform/signals.h"
#include "platform/video.h"

namespace doorkit {
namespace {

// How long one idle pass of the logon prompt sleeps; a key ends it at once.
constexpr int kLogonWaitMs = 500;

std::vector<std::string>& Args() {
  static std::vector<std::string> args;
  return args;
}

// The next key of the logon prompt. A BBS that wants its node back (SIGTERM), a sysop
// terminal that hangs up, or no keyboard to type the name on: nobody logs on, the door
// ends at once.
uint8_t LogonKey() {
  for (;;) {
    if (platform::TerminationRequested() || platform::HangupSeen()) platform::EndProgram(0);
    if (platform::KeyWaiting()) return platform::ReadKey();
    if (!platform::KeyboardPresent() && platform::KeyboardPendingMs() < 0) {
      platform::EndProgram(0);
    }
    platform::WaitForInput(kLogonWaitMs);
  }
}

// Line input at the local keyboard for the logon prompt: plain editing, echoed on the
// local screen only.
std::string ReadLocalLine() {
  std::string line;
  for (;;) {
    uint8_t c = LogonKey();
    if (c == 0) {
      platform::ReadKey();  // an extended key means nothing here
      continue;
    }
    if (c == 13) {
      LocalWrite("\r\n");
      return line;
    }
    if (c == 8) {
      if (!line.empty()) {
        line.pop_back();
        LocalWrite("\b");
      }
      continue;
    }
    if (c < 32 || line.size() >= kMaxText) continue;
    line.push_back(static_cast<char>(c));
    LocalWriteChar(c);
  }
}

}  // namespace

void SetCommandLine(std::vector<std::string> args) { Args() = std::move(args); }
const std::vector<std::string>& CommandLine() { return Args(); }

void StartupError(std::string_view message) {
  std::string line = "\x07\x07";
  line += message;
  SysopLine(line);
  platform::EndProgram(0);
}

namespace {

// Reads a number field; at the end of the file it is 0. Returns false on a token that
// is not a whole number.
bool ReadNumberField(platform::TextFile& tf, int32_t& value) {
  std::string token;
  platform::TextReadToken(tf, token);
  if (token.empty()) {
    value = 0;
    return true;
  }
  return ParseWholeNumber(token, value);
}

}  // namespace

void ReadTextField(platform::TextFile& tf, std::string& text) { platform::TextReadLine(tf, text); }

bool LocalLogon() {
  const auto& args = Args();
  return args.size() >= 2 && UpperCase(args[1]) == "/L";
}

bool CallerOnStandardIo() {
  // A local logon is typed at the sysop's keyboard whatever the lines say.
  const auto& args = Args();
  if (LocalLogon()) return false;
  if (platform::AnyLineUsesStdio()) return true;
  if (args.empty()) return false;
  platform::TextFile tf;
  if (platform::TextOpenRead(args[0], tf) != 0) return false;
  std::string type, dir;
  ReadTextField(tf, type);
  ReadTextField(tf, dir);
  // Only a first look: ReadDoorConfig reads the file again and reports what fails.
  (void)platform::TextClose(tf);
  if (UpperCase(type) != "DOOR32") return false;
  if (dir.empty() || dir.back() != '\\') dir += "\\";
  return Door32NamesStandardIo(dir);
}

namespace {

// The reader of a BBS type's drop file (an upper-cased type); nullptr for a type the
// door does not know.
using ReadDropFile = void (*)();
ReadDropFile ReaderFor(const std::string& type) {
  if (type == "GAP") return ReadDoorSys;
  if (type == "PCB") return ReadPcboard;
  if (type == "SF") return ReadSfdoors;
  if (type == "RBBS") return ReadDorinfo;
  if (type == "WC") return ReadCallinfo;
  if (type == "TRIBBS") return ReadTribbs;
  if (type == "WWIV") return ReadChainTxt;
  if (type == "DOOR32") return ReadDoor32;
  return nullptr;
}

// Why the configuration file did not open: not there, or not the door's user's to read.
std::string WhyUnopened(const std::string& path) {
  const platform::FileStatus st = platform::StatusOf(path);
  if (!st.exists) return "there is no such file";
  if (!st.readable) return AccessProblem(st, AccessNeed::kRead);
  if (st.is_directory) return "it is a directory";
  return "it cannot be read";
}

}  // namespace

void ReadDoorConfig() {
  const auto& args = Args();
  DoorSession& s = Session();
  if (args.empty()) {
    StartupError(std::string("\xfe ERROR: Config file name not specified on command line! ") +
                 kUsageLine + " (zorvik --help says more)");
  }
  const std::string& path = args[0];
  platform::TextFile tf;
  if (platform::TextOpenRead(path, tf) != 0) {
    StartupError(Cut255("\xfe ERROR: Unable to open file '" + path + "'! - " + WhyUnopened(path)));
  }
  const std::string config_error = "\xfe Error in configuration file '" + path + "'!";
  // How many of the lines the file has: a door.cfg cut short names no drop file.
  int lines = 0;
  auto text_line = [&](std::string& text) {
    if (platform::TextPeek(tf) >= 0) ++lines;
    ReadTextField(tf, text);
  };
  std::string type;
  text_line(type);
  text_line(s.DropFileDir);
  text_line(s.BbsName);
  text_line(s.ConfigLine4);
  int32_t locked = 0;
  std::string why;
  if (!ReadNumberField(tf, locked)) {
    why = "line 5 (the locked port speed) should hold a whole number";
  }
  s.LockedBaud = locked;
  if (platform::TextClose(tf) != 0 && why.empty()) why = "a read error";
  if (!why.empty()) StartupError(Cut255(config_error + " - " + why));

  if (LocalLogon()) {
    SysopLine("\xfe Local Logon");
    std::string name;
    while (name.empty()) {
      LocalWrite("\xfe Please enter your name: ");
      name = ReadLocalLine();
    }
    s.UserName = Cut255(name);
    return;
  }

  const std::string upper = UpperCase(type);
  const ReadDropFile read = ReaderFor(upper);
  if (read == nullptr) {
    StartupError(Cut255("\xfe Error in configuration--invalid BBS type '" + upper +
                        "'! - line 1 of '" + path +
                        "'; the types are DOOR32, GAP, PCB, SF, RBBS, WC, TRIBBS and WWIV"));
  }
  // Without line 2 the drop file would be looked for in the root directory.
  if (lines < 2) StartupError(config_error + " - it has no line 2 (the drop file's directory)");
  if (s.DropFileDir.empty() || s.DropFileDir.back() != '\\') s.DropFileDir += "\\";
  read();
  if (s.LockedBaud != 0) SysopLine("\xfe Serial port locked at: " + IntText(s.LockedBaud));
}

void DoorInit() {
  DoorSession& s = Session();
  platform::InstallExitStep(DoorExit);
  if (platform::VideoStartupMode() == 7) s.VideoSegment = 0xB000;
  ReadDoorConfig();
  size_t blank = s.UserName.find(' ');
  s.FirstName = blank == std::string::npos ? s.UserName : s.UserName.substr(0, blank);
  const auto& args = Args();
  if (args.size() >= 2) {
    int32_t irq = 0;
    if (!ParseWholeNumber(args[1], irq)) irq = 0;  // "/L", or digits and letters
    if (irq < 0 || irq > 15) StartupError("\xfe ERROR: Invalid Nonstandard IRQ!");
    s.IrqOverride = static_cast<int16_t>(irq);
  }
  // The line is named once: the name opened is the name reported.
  const std::string line = platform::LineNameText(s.ComPort);
  ComOpen(s.ComPort, line);
  // A caller the door cannot reach would see nothing and the door would end at its
  // first wait: the sysop is told why, and the message stays on the screen.
  if (s.BaudRate != 0 && !ComPortOpen()) {
    if (s.ComPort >= 1 && s.ComPort <= 4) {
      StartupError(Cut255("\xfe ERROR: Unable to open COM" + IntText(s.ComPort) + " on '" + line +
                          "'! - " + platform::LineOpenFailure(line)));
    }
    StartupError("\xfe ERROR: No serial port COM" + IntText(s.ComPort) + " for a remote caller!");
  }
  ComSetParams(s.LockedBaud != 0 ? s.LockedBaud : s.BaudRate, 8, 0, 1);
  MarkLogon();
  SetSnowCheck(false);
  SetCurrentAttr(7);
  LocalWindow(1, 1, 80, 25);
  LocalClear();
  LocalWindow(1, 1, 80, 23);
  DoorStatusLine(true);
  DoorDetectCharset();
}

void DoorExit() {
  DoorSetColor(7, 0);
  ComClose();
  SetCurrentAttr(7);
  LocalWindow(1, 24, 80, 25);
  LocalClear();
}

}  // namespace doorkit
