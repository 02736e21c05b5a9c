// The seven drop-file readers. Each reads its file from DropFileDir (which ends with
// a backslash) and fills its subset of DoorSession, or ends the program with exit
// code 0 after one line on the local screen saying which file (where it is on this
// system) was not found, could not be opened or could not be read, and why: no such
// directory, not readable by the door's user, the line that is missing or bad.
//
//   BBS type  reader         file(s)
//   GAP       ReadDoorSys    DOOR.SYS
//   RBBS      ReadDorinfo    DORINFO1.DEF
//   WC        ReadCallinfo   CALLINFO.BBS
//   SF        ReadSfdoors    SFDOORS.DAT
//   PCB       ReadPcboard    PCBOARD.SYS and the host's USERS (binary)
//   WWIV      ReadChainTxt   CHAIN.TXT
//   TRIBBS    ReadTribbs     TRIBBS.SYS
//   DOOR32    ReadDoor32     DOOR32.SYS (all eleven lines must be there)
//
// A DOOR32.SYS session is always a caller's, on COM1, whatever its comm type says
// (today's hosts write 0 for their standard I/O): served by the socket that line 2
// names (telnet answered when the peer speaks it, never started), by a pty or pipe it
// names other than 0 and 1, and otherwise (comm type 0, handle 0, 1, -1 or one that is
// not open) by the door's own standard input and output. A ZORVIK_COM1 that is set
// wins over both lines.
//
// A text drop file that is merely short is no error: lines past its end read as empty
// texts and zero numbers. A file with nothing in it at all is a reading error. Every
// field stays on its own line: an empty number line is 0. Control bytes (0-31, 127)
// in text fields are dropped as they are read.
#pragma once

#include <string>
#include <string_view>

namespace doorkit {

void ReadDoorSys();
void ReadDorinfo();
void ReadCallinfo();
void ReadSfdoors();
void ReadPcboard();
void ReadChainTxt();
void ReadTribbs();
void ReadDoor32();

// True when the DOOR32.SYS in `dir` puts the caller on the door's own standard
// descriptors (see above; or a handle that is another descriptor of them), so the
// sysop's screen must not use them. Reads quietly: a missing or bad file gives false,
// and the reader reports it later.
bool Door32NamesStandardIo(const std::string& dir);

// True when the path is not empty and the file can be opened for reading and closed
// again. Nothing writes a drop file, so one the door's user may only read counts.
bool FileExists(std::string_view path);

// The text without blanks (0x20) at its start and end; other bytes stay.
std::string TrimBlanks(std::string_view s);

}  // namespace doorkit
