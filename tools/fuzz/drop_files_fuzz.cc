// The drop-file readers on arbitrary file content (ZORVIK_COM1 unset). The first byte
// picks the reader; the rest is its file (for PCBOARD.SYS, the part before a line
// "|USERS|" is PCBOARD.SYS and the part after it the host's USERS file).
//
// Whatever the bytes, a reader either fills the session with texts of at most 255
// bytes without control bytes (0-31, 127), or ends the program with a start-up
// message (exit code 0, an ordinary end); it never changes the file it reads.
// DOOR32.SYS gives a local session or one on COM1 at some speed, and the quiet test
// for a caller on standard I/O agrees with it.
#include <cstdint>
#include <string>
#include <string_view>

#include "doorkit/door_session.h"
#include "doorkit/drop_files.h"
#include "fuzz_support.h"
#include "platform/line_choice.h"
#include "platform/program_end.h"

namespace {

struct Reader {
  void (*read)();
  const char* file;
};

constexpr Reader kReaders[] = {
    {doorkit::ReadDoorSys, "door.sys"},      {doorkit::ReadDorinfo, "dorinfo1.def"},
    {doorkit::ReadCallinfo, "callinfo.bbs"}, {doorkit::ReadSfdoors, "sfdoors.dat"},
    {doorkit::ReadChainTxt, "CHAIN.TXT"},    {doorkit::ReadTribbs, "TRIBBS.SYS"},
    {doorkit::ReadPcboard, "pcboard.sys"},   {doorkit::ReadDoor32, "DOOR32.SYS"},
};
constexpr size_t kReaderCount = sizeof kReaders / sizeof kReaders[0];

bool PlainText(const std::string& s) {
  if (s.size() > 255) return false;
  for (char c : s) {
    const auto b = static_cast<uint8_t>(c);
    if (b < 32 || b == 127) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const Reader& reader = kReaders[data[0] % kReaderCount];
  fuzz::ResetCommonState();
  fuzz::ClearWorkDir();
  std::string_view first = fuzz::AsText(data + 1, size - 1);
  std::string_view users;
  if (reader.read == doorkit::ReadPcboard) {
    fuzz::Parts p = fuzz::SplitInput(data + 1, size - 1, "\n|USERS|\n", 2);
    first = p.part[0];
    users = p.part[1];
    fuzz::WriteWorkFile("users", users);
  }
  fuzz::WriteWorkFile(reader.file, first);
  doorkit::Session().DropFileDir = fuzz::WorkDir() + "\\";
  platform::ClearDropFileLines();
  const bool door32 = reader.read == doorkit::ReadDoor32;
  const bool on_stdio = door32 && doorkit::Door32NamesStandardIo(doorkit::Session().DropFileDir);

  try {
    reader.read();
    const doorkit::DoorSession& s = doorkit::Session();
    if (door32) {
      // Local, or remote on COM1 at a speed; the standard-I/O test agrees with it.
      FUZZ_CHECK((s.ComPort == 0 && s.BaudRate == 0) || (s.ComPort == 1 && s.BaudRate > 0));
      FUZZ_CHECK(!on_stdio || (s.ComPort == 1 && platform::DropFileLine(1).has_value()));
    }
    FUZZ_CHECK(PlainText(s.UserName) && PlainText(s.UserAlias) && PlainText(s.UserCity) &&
               PlainText(s.UserPhone));
  } catch (const platform::ProgramEnd& end) {
    FUZZ_CHECK(end.code == 0 && end.kind == platform::EndKind::kNormal);
  }
  FUZZ_CHECK(fuzz::ReadWorkFile(reader.file) == first);
  if (reader.read == doorkit::ReadPcboard) FUZZ_CHECK(fuzz::ReadWorkFile("users") == users);
  return 0;
}
