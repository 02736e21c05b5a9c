// The seven drop-file readers. Each reads its file from DropFileDir (which ends with
// a backslash) and fills its subset of DoorSession, or ends the program with exit
// code 0 after one line on the local screen saying which file was not found, could
// not be opened or could not be read.
//
//   BBS type  reader         file(s)
//   GAP       ReadDoorSys    DOOR.SYS
//   RBBS      ReadDorinfo    DORINFO1.DEF
//   WC        ReadCallinfo   CALLINFO.BBS
//   SF        ReadSfdoors    SFDOORS.DAT
//   PCB       ReadPcboard    PCBOARD.SYS and the host's USERS (binary)
//   WWIV      ReadChainTxt   CHAIN.TXT
//   TRIBBS    ReadTribbs     TRIBBS.SYS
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

// True when the path is not empty and the file can be opened for reading and writing
// and closed again; a file that only allows reading does not count.
bool FileExists(std::string_view path);

// The text without blanks (0x20) at its start and end; other bytes stay.
std::string TrimBlanks(std::string_view s);

}  // namespace doorkit
