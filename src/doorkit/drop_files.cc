#include "doorkit/drop_files.h"

#include <algorithm>
#include <cstdint>
#include <functional>

#include "doorkit/access_report.h"
#include "doorkit/door_init.h"
#include "doorkit/door_session.h"
#include "doorkit/text.h"
#include "platform/bytes.h"
#include "platform/descriptor_kind.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_path.h"
#include "platform/file_status.h"
#include "platform/line_choice.h"
#include "platform/serial_line.h"
#include "platform/text_file.h"

namespace doorkit {
namespace {

// How a drop file is spelt and named. The existence test and the open use the
// spellings the BBS documentation gives, which differ in letter case for some files;
// the file system finds the same file under either. Messages name the file where it
// is (or would be) on this system, so the sysop can go and look.
constexpr const char* kReadingFrom = "\xfe ERROR reading from file: ";
struct DropFileNames {
  const char* test_name;
  const char* open_name;
  const char* reading_message = kReadingFrom;  // start of the "could not read" message
  const char* reading_end = "!";               // what follows the file name in it
};

constexpr DropFileNames kDoorSys = {"door.sys", "door.sys",
                                    "\xfe ERROR: Could not read from file: ", ""};
constexpr DropFileNames kDorinfo = {"dorinfo1.def", "dorinfo1.def", kReadingFrom, ""};
constexpr DropFileNames kCallinfo = {"callinfo.bbs", "callinfo.bbs"};
constexpr DropFileNames kSfdoors = {"sfdoors.dat", "sfdoors.dat"};
constexpr DropFileNames kChainTxt = {"CHAIN.TXT", "CHAIN.TXT"};
constexpr DropFileNames kTribbs = {"tribbs.sys", "TRIBBS.SYS"};
constexpr DropFileNames kDoor32 = {"door32.sys", "door32.sys"};
constexpr DropFileNames kPcboard = {"pcboard.sys", "pcboard.sys"};
constexpr DropFileNames kUsers = {"USERS", "users"};

std::string ShownPath(const DropFileNames& f) {
  return platform::AbsolutePath(platform::NativePath(Session().DropFileDir + f.test_name));
}

// A message of the drop files, with what went wrong after it when that is known.
[[noreturn]] void DropFileError(const std::string& message, const std::string& why) {
  StartupError(Cut255(why.empty() ? message : message + " - " + why));
}

[[noreturn]] void OpeningFailed(const DropFileNames& f, const std::string& why = "") {
  DropFileError("\xfe ERROR opening file:  " + ShownPath(f) + "!", why);
}

[[noreturn]] void ReadingFailed(const DropFileNames& f, const std::string& why = "") {
  DropFileError(f.reading_message + ShownPath(f) + f.reading_end, why);
}

// The existence test failed: the file is not there (nor, perhaps, its directory), or
// it is there and the door's user may not read it, or it cannot be opened at all.
[[noreturn]] void NotFound(const DropFileNames& f) {
  const platform::FileStatus file = platform::StatusOf(Session().DropFileDir + f.test_name);
  if (file.exists && !file.readable) OpeningFailed(f, AccessProblem(file, AccessNeed::kRead));
  if (file.exists) OpeningFailed(f);
  const platform::FileStatus there = platform::StatusOf(Session().DropFileDir);
  std::string dir = platform::AbsolutePath(there.native_path);
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  DropFileError("\xfe ERROR: " + ShownPath(f) + " not found!",
                there.is_directory ? "" : "there is no directory " + dir);
}

// ---- text drop files ----

// An open text drop file and whether every read so far went well. Reading goes on
// after a failure; the message comes once the file is closed.
struct DropText {
  platform::TextFile tf;
  bool ok = true;
  int line = 0;     // lines taken so far
  std::string why;  // what the first failure was, for the message
};

// The next line, counted.
void ReadDropLine(DropText& d, std::string& line) {
  ++d.line;
  platform::TextReadLine(d.tf, line);
}

// The first failure is the one the sysop hears of.
void Failed(DropText& d, const std::string& why) {
  if (d.ok) d.why = why;
  d.ok = false;
}

void SkipLines(DropText& d, int count) {
  std::string line;
  for (int i = 0; i < count; ++i) ReadDropLine(d, line);
}

// Control bytes (0-31, 127) in a name or other text would reach every caller who
// later sees it, ESC and OSC sequences included; they are dropped when read
// (WithoutControlBytes, text.h).
std::string TextLine(DropText& d) {
  std::string line;
  ReadDropLine(d, line);
  return Cut255(WithoutControlBytes(line));
}

// The number of a number line: the first run of bytes above 32 on it (at most 32 of
// them), empty when the line holds none. A number never comes from the next line, so
// an empty line cannot move the fields after it.
std::string NumberToken(DropText& d) {
  std::string line;
  ReadDropLine(d, line);
  size_t start = 0;
  while (start < line.size() && static_cast<uint8_t>(line[start]) <= 32) ++start;
  size_t end = start;
  while (end < line.size() && static_cast<uint8_t>(line[end]) > 32) ++end;
  return line.substr(start, std::min<size_t>(end - start, 32));
}

void NotANumber(DropText& d, const std::string& token) {
  Failed(d, "line " + std::to_string(d.line) + " should hold a whole number, not '" +
                WithoutControlBytes(token) + "'");
}

// An empty number line is 0.
int32_t NumberLine(DropText& d) {
  std::string token = NumberToken(d);
  int32_t value = 0;
  if (!token.empty() && !ParseWholeNumber(token, value)) {
    NotANumber(d, token);
    value = 0;
  }
  return value;
}

// A 16-bit field keeps the low 16 bits of the number, as a signed value.
int16_t Low16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF)); }

// "COM1:" and "COM1" give 1: the fourth character alone, when it is a digit.
int16_t ComName(const std::string& line) {
  if (line.size() < 4 || line[3] < '0' || line[3] > '9') return 0;
  return static_cast<int16_t>(line[3] - '0');
}

// Opens the file, lets `read_lines` take its lines, closes it; ends the program with
// the file's message when it is missing, cannot be opened or could not be read.
void ReadTextDropFile(const DropFileNames& f, const std::function<void(DropText&)>& read_lines) {
  const std::string& dir = Session().DropFileDir;
  if (!FileExists(dir + f.test_name)) NotFound(f);
  DropText d;
  if (platform::TextOpenRead(dir + f.open_name, d.tf) != 0) OpeningFailed(f);
  // A file with no line at all is what a BBS leaves when writing it failed; starting
  // the door for a nameless caller with no time would help nobody.
  if (platform::TextPeek(d.tf) < 0) {
    Failed(d, "the file is empty");
  } else {
    read_lines(d);
  }
  if (d.tf.error != 0) Failed(d, "a read error (" + platform::DosErrorMeaning(d.tf.error) + ")");
  if (platform::TextClose(d.tf) != 0) Failed(d, "a read error");
  if (!d.ok) ReadingFailed(f, d.why);
}

void DoorSysLines(DropText& d) {
  DoorSession& s = Session();
  s.ComPort = ComName(TextLine(d));  // 1
  if (s.ComPort != 0) {
    s.BaudRate = NumberLine(d);  // 2
  } else {
    s.BaudRate = 0;
    SkipLines(d, 1);
  }
  SkipLines(d, 1);                                   // 3
  s.NodeNumber = Low16(NumberLine(d));               // 4
  SkipLines(d, 5);                                   // 5-9
  s.UserName = TextLine(d);                          // 10
  s.UserCity = TextLine(d);                          // 11
  s.UserPhone = TextLine(d);                         // 12
  SkipLines(d, 2);                                   // 13-14
  s.SecurityLevel = Low16(NumberLine(d));            // 15
  SkipLines(d, 3);                                   // 16-18
  s.MinutesLeft = Low16(NumberLine(d));              // 19
  s.AnsiGraphics = TextLine(d) == "GR";              // 20
  SkipLines(d, 15);                                  // 21-35
  s.UserAlias = TextLine(d);                         // 36
  SkipLines(d, 1);                                   // 37
  if (TextLine(d) == "Y") s.ErrorCorrecting = true;  // 38
}

void DorinfoLines(DropText& d) {
  DoorSession& s = Session();
  SkipLines(d, 3);                   // 1-3
  s.ComPort = ComName(TextLine(d));  // 4
  s.BaudRate = NumberLine(d);        // 5
  SkipLines(d, 1);                   // 6
  std::string first = TextLine(d);   // 7
  std::string last = TextLine(d);    // 8
  s.UserName = Cut255(first + " " + last);
  s.UserAlias = s.UserName;
  s.UserCity = TextLine(d);                // 9
  s.AnsiGraphics = TextLine(d) == "1";     // 10
  s.SecurityLevel = Low16(NumberLine(d));  // 11
  s.MinutesLeft = Low16(NumberLine(d));    // 12
}

// The speed code of CALLINFO.BBS: blanks, then a whole number; anything else is 0.
int32_t SpeedCode(const std::string& line) {
  int32_t code = 0;
  if (!ParseNumberAfterBlanks(line, code)) code = 0;
  return code;
}

void CallinfoLines(DropText& d) {
  DoorSession& s = Session();
  s.UserName = TextLine(d);  // 1
  s.UserAlias = s.UserName;
  switch (SpeedCode(TextLine(d))) {  // 2
    case 0:
      s.BaudRate = 2400;
      break;
    case 1:
      s.BaudRate = 300;
      break;
    case 2:
      s.BaudRate = 1200;
      break;
    case 3:
      s.BaudRate = 9600;
      break;
    case 4:
      s.BaudRate = 19200;
      break;
    case 5:
      s.BaudRate = 0;
      break;
    default:
      break;
  }
  s.UserCity = TextLine(d);                                          // 3
  s.SecurityLevel = Low16(NumberLine(d));                            // 4
  s.MinutesLeft = Low16(NumberLine(d));                              // 5
  s.AnsiGraphics = TextLine(d) == "COLOR";                           // 6
  SkipLines(d, 10);                                                  // 7-16
  s.UserPhone = TextLine(d);                                         // 17
  SkipLines(d, 11);                                                  // 18-28
  s.ComPort = ComName(TextLine(d));                                  // 29
  SkipLines(d, 3);                                                   // 30-32
  if (TextLine(d) != "Normal Connection") s.ErrorCorrecting = true;  // 33
  SkipLines(d, 1);                                                   // 34
  s.NodeNumber = Low16(NumberLine(d));                               // 35
}

void SfdoorsLines(DropText& d) {
  DoorSession& s = Session();
  SkipLines(d, 1);           // 1
  s.UserName = TextLine(d);  // 2
  s.UserAlias = s.UserName;
  SkipLines(d, 2);                                      // 3-4
  s.BaudRate = NumberLine(d);                           // 5
  s.ComPort = Low16(NumberLine(d));                     // 6
  s.MinutesLeft = Low16(NumberLine(d));                 // 7
  SkipLines(d, 2);                                      // 8-9
  s.AnsiGraphics = TextLine(d) == "TRUE";               // 10
  s.SecurityLevel = Low16(NumberLine(d));               // 11
  SkipLines(d, 9);                                      // 12-20
  if (TextLine(d) == "TRUE") s.ErrorCorrecting = true;  // 21
  SkipLines(d, 2);                                      // 22-23
  s.NodeNumber = Low16(NumberLine(d));                  // 24
}

// CHAIN.TXT as a widely used host writes it gives the seconds left with decimals
// ("    3600.00"); a decimal number with a fractional part reads as its whole part.
bool ParseChainNumber(std::string_view token, int32_t& value) {
  if (ParseWholeNumber(token, value)) return true;
  size_t dot = token.find('.');
  if (dot == std::string_view::npos) return false;
  std::string_view whole = token.substr(0, dot);
  std::string_view fraction = token.substr(dot + 1);
  for (char c : fraction) {
    if (c < '0' || c > '9') return false;
  }
  size_t digits = whole.empty() || (whole[0] != '+' && whole[0] != '-') ? 0 : 1;
  if (digits >= whole.size()) return false;
  for (size_t i = digits; i < whole.size(); ++i) {
    if (whole[i] < '0' || whole[i] > '9') return false;
  }
  return ParseWholeNumber(whole, value);
}

// `local_word` is a word that stands for 0 on this line (the same host writes "KB"
// as the speed of a caller at the local keyboard).
int32_t ChainNumberLine(DropText& d, std::string_view local_word = {}) {
  std::string token = NumberToken(d);
  int32_t value = 0;
  if (token.empty() || (!local_word.empty() && token == local_word)) return 0;
  if (!ParseChainNumber(token, value)) {
    NotANumber(d, token);
    return 0;
  }
  return value;
}

void ChainTxtLines(DropText& d) {
  DoorSession& s = Session();
  SkipLines(d, 1);                              // 1
  s.UserAlias = TextLine(d);                    // 2
  s.UserName = TextLine(d);                     // 3
  SkipLines(d, 7);                              // 4-10
  s.SecurityLevel = Low16(ChainNumberLine(d));  // 11
  SkipLines(d, 2);                              // 12-13
  s.AnsiGraphics = TextLine(d) == "1";          // 14
  SkipLines(d, 1);                              // 15
  int16_t seconds = Low16(ChainNumberLine(d));  // 16
  s.MinutesLeft = static_cast<int16_t>(seconds / 60);
  SkipLines(d, 3);                        // 17-19
  s.BaudRate = ChainNumberLine(d, "KB");  // 20
  s.ComPort = Low16(ChainNumberLine(d));  // 21
}

void TribbsLines(DropText& d) {
  DoorSession& s = Session();
  SkipLines(d, 1);                                   // 1
  s.UserName = TextLine(d);                          // 2
  SkipLines(d, 1);                                   // 3
  s.SecurityLevel = Low16(NumberLine(d));            // 4
  SkipLines(d, 1);                                   // 5
  s.AnsiGraphics = TextLine(d) == "Y";               // 6
  s.MinutesLeft = Low16(NumberLine(d));              // 7
  SkipLines(d, 3);                                   // 8-10
  s.NodeNumber = Low16(NumberLine(d));               // 11
  s.ComPort = Low16(NumberLine(d));                  // 12
  s.BaudRate = NumberLine(d);                        // 13
  SkipLines(d, 2);                                   // 14-15
  if (TextLine(d) == "Y") s.ErrorCorrecting = true;  // 16
  SkipLines(d, 2);                                   // 17-18
  s.UserAlias = TextLine(d);                         // 19
}

// ---- DOOR32.SYS ----

// DOOR32.SYS has eleven lines and every host writes them all; a file that ends
// before its last line is not one the door can trust, so a missing line is a reading
// error (an empty line is not: a number reads 0, a text empty).
bool Door32LineThere(DropText& d) {
  if (d.ok && platform::TextPeek(d.tf) < 0) {
    static constexpr const char* kWhat[] = {"the comm type: 0 local, 1 serial, 2 telnet",
                                            "the comm or socket handle",
                                            "the speed",
                                            "the BBS software",
                                            "the caller's user number",
                                            "the caller's real name",
                                            "the caller's handle",
                                            "the security level",
                                            "the minutes left",
                                            "the emulation: 0 ASCII, 1 ANSI",
                                            "the node number"};
    Failed(d, "it ends after line " + std::to_string(d.line) + "; line " +
                  std::to_string(d.line + 1) + " should hold " + kWhat[d.line] +
                  " (DOOR32.SYS has 11 lines)");
  }
  return d.ok;
}

int32_t Door32Number(DropText& d) { return Door32LineThere(d) ? NumberLine(d) : 0; }
std::string Door32Text(DropText& d) { return Door32LineThere(d) ? TextLine(d) : std::string(); }

constexpr int32_t kCommLocal = 0, kCommTelnet = 2;  // 1 is serial
// A remote caller whose drop file gives no speed still needs one: 0 would make the
// session local.
constexpr int32_t kUnknownSpeed = 115200;

// The line for the caller of a DOOR32.SYS. Lines 1 and 2 are only claims: hosts write
// comm type 0 for a caller on their standard I/O, 2 for a relay of plain bytes, and -1
// or a closed number for the handle. So a DOOR32.SYS session is always a caller's: on
// the socket the handle names when it is one (telnet is answered if the peer speaks
// it, never started), on a pty or pipe it names other than 0 and 1, and on the door's
// own standard input and output otherwise.
std::string Door32LineName(int32_t comm, int32_t handle) {
  if (comm == kCommLocal) return "stdio";
  std::string fd = std::to_string(handle);
  switch (platform::DescriptorKindOf(handle)) {
    case platform::DescriptorKind::kSocket:
      return "socket:" + fd;
    case platform::DescriptorKind::kNotOpen:
      return "stdio";
    case platform::DescriptorKind::kTerminal:
    case platform::DescriptorKind::kOther:
      break;
  }
  return handle == 0 || handle == 1 ? "stdio" : "fd:" + fd;
}

// Lines 1-3, kept for choosing the line once the file is closed (so the file's own
// descriptor is never taken for the handle).
struct Door32Connection {
  int32_t comm = 0;
  int32_t handle = 0;
  int32_t speed = 0;
};

Door32Connection Door32Lines(DropText& d) {
  DoorSession& s = Session();
  Door32Connection c;
  c.comm = Door32Number(d);                           // 1
  c.handle = Door32Number(d);                         // 2
  c.speed = Door32Number(d);                          // 3
  Door32Text(d);                                      // 4 BBS software and version
  Door32Text(d);                                      // 5 user record number
  s.UserName = Door32Text(d);                         // 6
  s.UserAlias = Door32Text(d);                        // 7
  s.SecurityLevel = Low16(Door32Number(d));           // 8
  s.MinutesLeft = Low16(Door32Number(d));             // 9
  int32_t emulation = Door32Number(d);                // 10
  s.AnsiGraphics = emulation >= 1 && emulation <= 4;  // ANSI, Avatar, RIP, MaxGfx
  s.NodeNumber = Low16(Door32Number(d));              // 11
  return c;
}

void Door32ChooseLine(const Door32Connection& c) {
  DoorSession& s = Session();
  // A ZORVIK_COM1 the sysop set wins over lines 1 and 2, whatever they say.
  bool overridden = platform::LineSetByEnvironment(1);
  if (!overridden && (c.comm < kCommLocal || c.comm > kCommTelnet)) ReadingFailed(kDoor32);
  s.ComPort = 1;
  s.BaudRate = c.speed > 0 ? c.speed : kUnknownSpeed;
  if (!overridden) platform::SetDropFileLine(1, Door32LineName(c.comm, c.handle));
}

// ---- PCBOARD.SYS and USERS ----

constexpr size_t kPcboardRecord = 128;
constexpr size_t kUsersRecord = 400;

// Record `record_index` of a drop file of `size`-byte records; ends the program with
// the file's message when it cannot be opened or read. Nothing writes these files, so
// they are opened for reading only.
std::string ReadRecord(const DropFileNames& f, int32_t record_index, size_t size) {
  platform::DosFile file;
  if (platform::FileOpen(Session().DropFileDir + f.open_name, platform::FileAccess::kRead, file) !=
      0) {
    OpeningFailed(f);
  }
  std::string record(size, '\0');
  size_t got = 0;
  int64_t file_size = 0;
  bool ok = record_index >= 0 &&
            platform::FileSeek(file, static_cast<int64_t>(record_index) * size) == 0 &&
            platform::FileRead(file, record.data(), size, got) == 0 && got == size;
  if (!ok && platform::FileSize(file, file_size) != 0) file_size = -1;
  if (platform::FileClose(file) != 0) ok = false;
  if (!ok) {
    const std::string n = std::to_string(static_cast<int64_t>(record_index) + 1);
    if (record_index < 0) ReadingFailed(f, "record number " + n + " names no record");
    if (file_size >= 0 &&
        static_cast<int64_t>(record_index + 1) * static_cast<int64_t>(size) > file_size) {
      ReadingFailed(f, "record " + n + " of " + std::to_string(size) +
                           " bytes is past its end: the file is " + std::to_string(file_size) +
                           " bytes");
    }
    ReadingFailed(f);
  }
  return record;
}

// A fixed-width text field. Besides blank padding, software that writes these files
// from C strings leaves a NUL after the text and NUL padding behind it; the text
// ends at the first NUL, or a name would carry the padding into every comparison.
std::string FixedText(const std::string& record, size_t offset, size_t width) {
  std::string_view field = std::string_view(record).substr(offset, width);
  size_t nul = field.find('\0');
  if (nul != std::string_view::npos) field = field.substr(0, nul);
  return Cut255(TrimBlanks(WithoutControlBytes(field)));
}

uint8_t Byte(const std::string& record, size_t offset) {
  return static_cast<uint8_t>(record[offset]);
}

int16_t Word(const std::string& record, size_t offset) {
  return platform::GetI16(reinterpret_cast<const uint8_t*>(record.data()) + offset);
}

}  // namespace

bool FileExists(std::string_view path) {
  if (path.empty()) return false;
  // Only read: a drop file the door's user may not write (a host's, mode 0644) is
  // there all the same.
  platform::DosFile file;
  if (platform::FileOpen(path, platform::FileAccess::kRead, file) != 0) return false;
  return platform::FileClose(file) == 0;
}

std::string TrimBlanks(std::string_view s) {
  size_t start = 0;
  size_t end = s.size();
  while (start < end && s[start] == ' ') ++start;
  while (end > start && s[end - 1] == ' ') --end;
  return std::string(s.substr(start, end - start));
}

void ReadDoorSys() { ReadTextDropFile(kDoorSys, DoorSysLines); }
void ReadDorinfo() { ReadTextDropFile(kDorinfo, DorinfoLines); }
void ReadCallinfo() { ReadTextDropFile(kCallinfo, CallinfoLines); }
void ReadSfdoors() { ReadTextDropFile(kSfdoors, SfdoorsLines); }
void ReadChainTxt() { ReadTextDropFile(kChainTxt, ChainTxtLines); }
void ReadTribbs() { ReadTextDropFile(kTribbs, TribbsLines); }
void ReadDoor32() {
  Door32Connection c;
  ReadTextDropFile(kDoor32, [&c](DropText& d) { c = Door32Lines(d); });
  Door32ChooseLine(c);
}

bool Door32NamesStandardIo(const std::string& dir) {
  if (platform::LineSetByEnvironment(1)) return false;
  DropText d;
  if (platform::TextOpenRead(dir + kDoor32.open_name, d.tf) != 0) return false;
  int32_t comm = NumberLine(d);
  int32_t handle = NumberLine(d);
  // Only a first look: ReadDoor32 reads the file again and reports what fails.
  (void)platform::TextClose(d.tf);
  if (!d.ok || comm < kCommLocal || comm > kCommTelnet) return false;
  platform::LineName line = platform::ParseLineName(Door32LineName(comm, handle));
  return line.kind == platform::LineKind::kStdio || platform::DescriptorIsStandardIo(line.fd);
}

void ReadPcboard() {
  const std::string& dir = Session().DropFileDir;
  if (!FileExists(dir + kPcboard.test_name)) NotFound(kPcboard);
  if (!FileExists(dir + kUsers.test_name)) NotFound(kUsers);

  const std::string pcb = ReadRecord(kPcboard, 0, kPcboardRecord);
  // The caller's record number counts from 1 and is a signed 16-bit value, so 0 and
  // anything above 32767 name no record.
  int32_t user_index = static_cast<int32_t>(Word(pcb, 23)) - 1;
  const std::string user = ReadRecord(kUsers, user_index, kUsersRecord);

  DoorSession& s = Session();
  s.ComPort = static_cast<int16_t>(Byte(pcb, 125) - '0');
  s.ErrorCorrecting = Byte(pcb, 10) == '1';
  s.NodeNumber = Byte(pcb, 111);
  int32_t speed = 0;
  if (!ParseWholeNumber(FixedText(pcb, 18, 5), speed)) speed = 0;  // "Local", for one
  s.BaudRate = speed;
  s.UserName = FixedText(pcb, 84, 25);
  s.UserAlias = s.UserName;
  s.UserCity = FixedText(user, 25, 24);
  s.AnsiGraphics = Byte(pcb, 11) == 'Y';
  s.SecurityLevel = Byte(user, 107);
  s.MinutesLeft = Word(pcb, 109);
  s.UserPhone = FixedText(user, 61, 13);
}

}  // namespace doorkit
