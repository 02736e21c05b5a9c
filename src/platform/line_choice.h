// Which line serves a COM port, decided before the line is opened:
//   1. ZORVIK_COMn, when it is set (the sysop's word wins);
//   2. else the line a drop file named (DOOR32.SYS hands over the caller's descriptor);
//   3. else the serial device /dev/ttyS(n-1).
// A name of the form connect:HOST:PORT is a line the door makes itself: it connects
// when the line is opened (5 seconds at most) and speaks plain bytes on it.
#pragma once

#include <optional>
#include <string>

#include "platform/serial_line.h"

namespace platform {

constexpr int kConnectTimeoutMs = 5000;

// ZORVIK_COMn for port n, when it is set: the one place the variable is read.
std::optional<std::string> LineFromEnvironment(int port);
// True when ZORVIK_COMn is set for port n.
bool LineSetByEnvironment(int port);

// The line a drop file named for `port` ("fd:N", "telnet:N", "stdio"); it serves the
// port unless ZORVIK_COMn is set.
void SetDropFileLine(int port, const std::string& text);
std::optional<std::string> DropFileLine(int port);
void ClearDropFileLines();

// The line `name` names for `port` (LineNameText), resolved to a kind the line layer
// serves: a connect: name is connected here and becomes a descriptor line. kNone when
// the name is malformed or the connection cannot be made.
LineName ChooseLine(int port, const std::string& name);
// Closes what ChooseLine opened itself for `port` (the connected socket), if anything.
void ReleaseChosenLine(int port);

}  // namespace platform
