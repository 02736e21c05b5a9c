// Door start-up and end: command line, door configuration file, drop file or local
// logon, serial port, status line; and the exit step that puts things back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text_file.h"

namespace doorkit {

// The first line of the door's usage text.
inline constexpr char kUsageLine[] = "Usage: zorvik DOOR.CFG [/L | IRQ]";

// The command line, without the program name.
void SetCommandLine(std::vector<std::string> args);
const std::vector<std::string>& CommandLine();

void DoorInit();
// True when the command line asks for the door's own local logon ("/L", any case).
bool LocalLogon();
// True when the caller will be on the door's own standard input and output (a
// ZORVIK_COMn that says so, or a DOOR32.SYS that hands over descriptor 0, 1 or 2), so
// they cannot be the sysop's screen and keyboard. Needs the command line; reads the
// configuration quietly and reports nothing.
bool CallerOnStandardIo();
void ReadDoorConfig();
void DoorExit();

// A start-up error: two bells, the message, CR LF on the local screen; then the
// program ends with exit code 0.
[[noreturn]] void StartupError(std::string_view message);

// A text field of the door's text files.
void ReadTextField(platform::TextFile& tf, std::string& text);

}  // namespace doorkit
