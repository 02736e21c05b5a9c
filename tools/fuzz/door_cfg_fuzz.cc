// The door configuration file on arbitrary content, with a drop file of every kind
// beside it (the seeds name the current directory as the drop-file directory, so the
// readers behind each BBS type are reached too).
//
// Whatever the bytes, reading the configuration either succeeds or ends the program
// with a start-up message (exit code 0, an ordinary end), and no file changes.
#include <cstdint>
#include <string>
#include <string_view>

#include "doorkit/door_init.h"
#include "doorkit/door_session.h"
#include "fuzz_support.h"
#include "platform/program_end.h"

namespace {

struct DropFile {
  const char* name;
  const char* bytes;
};

// Small well-formed drop files, one per BBS type.
constexpr DropFile kDropFiles[] = {
    {"DOOR.SYS",
     "COM1:\r\n38400\r\n8\r\n2\r\nN\r\nY\r\nY\r\nY\r\nY\r\nJOHN DOE\r\nTOWN\r\n555-0101\r\n"
     "555-0199\r\nX\r\n110\r\n42\r\n12/21/26\r\n3540\r\n59\r\nGR\r\n"},
    {"DORINFO1.DEF",
     "BBS\r\nSYSOP\r\nX\r\nCOM1\r\n2400 BAUD,N,8,1\r\n0\r\nJOHN\r\nDOE\r\nTOWN\r\n"
     "1\r\n10\r\n30\r\n"},
    {"CALLINFO.BBS", "JOHN DOE\r\n3\r\nTOWN\r\n10\r\n30\r\nCOLOR\r\n"},
    {"SFDOORS.DAT", "1\r\nJOHN DOE\r\nJOHN\r\n\r\n2400\r\n1\r\n30\r\n"},
    {"CHAIN.TXT", "1\r\nJOHNNY\r\nJOHN DOE\r\n"},
    {"TRIBBS.SYS", "1\r\nJOHN DOE\r\nX\r\n10\r\nY\r\nY\r\n30\r\n"},
    {"DOOR32.SYS", "0\r\n0\r\n0\r\nBBS\r\n1\r\nJOHN DOE\r\nJOHN\r\n10\r\n30\r\n1\r\n1\r\n"},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ResetCommonState();
  static bool laid_out = false;
  if (!laid_out) {
    for (const DropFile& f : kDropFiles) fuzz::WriteWorkFile(f.name, f.bytes);
    laid_out = true;
  }
  std::string_view cfg = fuzz::AsText(data, size);
  fuzz::WriteWorkFile("door.cfg", cfg);
  doorkit::SetCommandLine({fuzz::WorkFile("door.cfg")});
  try {
    doorkit::ReadDoorConfig();
  } catch (const platform::ProgramEnd& end) {
    FUZZ_CHECK(end.code == 0 && end.kind == platform::EndKind::kNormal);
  }
  FUZZ_CHECK(fuzz::ReadWorkFile("door.cfg") == cfg);
  for (const DropFile& f : kDropFiles) FUZZ_CHECK(fuzz::ReadWorkFile(f.name) == f.bytes);
  return 0;
}
