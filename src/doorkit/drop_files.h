// The seven drop-file readers. Each reads DropFileDir and fills DoorSession, or ends
// the program with its message.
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

bool FileExists(std::string_view path);
std::string TrimBlanks(std::string_view s);

}  // namespace doorkit
