// Placeholder: drop files are not read yet.
#include "doorkit/drop_files.h"

#include "doorkit/door_init.h"

namespace doorkit {
void ReadDoorSys() { StartupError("\xfe ERROR: drop files are not supported yet"); }
void ReadDorinfo() { ReadDoorSys(); }
void ReadCallinfo() { ReadDoorSys(); }
void ReadSfdoors() { ReadDoorSys(); }
void ReadPcboard() { ReadDoorSys(); }
void ReadChainTxt() { ReadDoorSys(); }
void ReadTribbs() { ReadDoorSys(); }
bool FileExists(std::string_view) { return false; }
std::string TrimBlanks(std::string_view s) { return std::string(s); }
}  // namespace doorkit
