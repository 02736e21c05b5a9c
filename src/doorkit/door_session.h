// The process-wide record of the caller and the line.
//
// One process serves one caller on one node, on one thread: this record, like every
// module's state in the four layers, is a plain process-wide object without locks.
// Signal handlers only set flags that this thread reads; the only other threads are
// those of platform::PendingCommit, which each wait for one file's disk sync, touch no
// state and are joined before the file is closed. Other nodes are other processes;
// what they share is files, guarded by file locks.
#pragma once

#include <cstdint>
#include <string>

namespace doorkit {

struct LogonClock {
  int16_t hour = 0, minute = 0, second = 0, hundredths = 0;
};

struct DoorSession {
  std::string UserName;
  std::string FirstName;
  std::string ProgramName;
  std::string UserCity;
  std::string UserPhone;
  std::string UserAlias;
  bool AnsiGraphics = true;
  int16_t SecurityLevel = 0;
  int32_t BaudRate = 0;  // 0: a local session
  int16_t MinutesLeft = 60;
  std::string BbsName;
  std::string ConfigLine4;
  int32_t LockedBaud = 0;
  std::string DropFileDir;
  bool ErrorCorrecting = false;
  int16_t NodeNumber = 1;
  int16_t IrqOverride = 0;
  int16_t ComPort = 0;
  LogonClock LogonTime;  // local time of day at logon
  int64_t LogonMs = 0;   // the monotonic clock at logon, which the minutes on count from
  int16_t MultitaskerKind = 0;
  uint16_t VideoSegment = 0xB800;
};

DoorSession& Session();

}  // namespace doorkit
