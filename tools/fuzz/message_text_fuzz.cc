// Message text coded and stored as the message base keeps it. The first byte says
// whether the lines are coded (bit 0); the rest is the text, one line per LF.
//
// Whatever the lines: coding never makes a line longer; a coded line decodes to the
// line it was (for lines that hold no byte 1, the run mark, and do not start with a
// flag byte 2, 4 or 6, which an uncoded line cannot be told apart from); and the
// stored chain of text blocks holds exactly the lines (coded when asked), each ended
// by a CR, in as few blocks as they fit in, the last one ending the chain.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "hostbbs/host_layout.h"
#include "hostbbs/message_base.h"
#include "hostbbs/message_text.h"
#include "hostbbs/record_file.h"
#include "hostbbs/reset_for_tests.h"
#include "hostbbs/shared_file.h"
#include "platform/bytes.h"
#include "platform/program_end.h"

namespace {

constexpr const char* kFile = "TEXT.MSG";

bool DecodesBack(const std::string& line) {
  if (line.find('\x01') != std::string::npos) return false;
  return line.empty() || (line[0] != 2 && line[0] != 4 && line[0] != 6);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  fuzz::ResetUpTo(hostbbs::ResetForTests);
  hostbbs::SetHostLineObserverForTest([](std::string_view) {});
  const bool compress = (data[0] & 1) != 0;

  hostbbs::MessageText text;
  hostbbs::NewMessageText(text);
  std::string_view rest = fuzz::AsText(data + 1, size - 1);
  while (!rest.empty()) {
    const size_t lf = rest.find('\n');
    if (!hostbbs::AddTextLine(text, std::string(rest.substr(0, lf)))) break;
    rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
  }

  std::string stream;
  for (const std::string& line : text.Lines) {
    FUZZ_CHECK(line.size() <= 255);
    std::string coded = line;
    hostbbs::CodeLine(coded);
    FUZZ_CHECK(coded.size() <= line.size());
    if (DecodesBack(line)) FUZZ_CHECK(hostbbs::DecodeLine(coded) == line);
    stream += compress ? coded : line;
    stream += '\r';
  }

  FUZZ_CHECK(hostbbs::LayOutEmptyRecordFile(kFile, hostbbs::kTextBlockSize, 12) == 0);
  hostbbs::RecordFile rf;
  hostbbs::RecordFileInit(rf);
  rf.path = kFile;
  rf.min_record_size = rf.max_record_size = hostbbs::kTextBlockSize;
  FUZZ_CHECK(hostbbs::RecordFileOpen(rf));
  int32_t first = 0;
  try {
    first = hostbbs::StoreText(rf, text, compress);
  } catch (const platform::ProgramEnd&) {
    FUZZ_CHECK(!"storing text into a sound file ended the program");
  }
  if (text.LineCount == 0) {
    FUZZ_CHECK(first == 0);
  } else {
    FUZZ_CHECK(first >= 1);
    std::string stored;
    const int32_t count = hostbbs::RecordCount(rf);
    int32_t blocks = 0;
    uint8_t block[hostbbs::kTextBlockSize];
    for (int32_t r = first; r != 0;) {
      FUZZ_CHECK(r >= 1 && r <= count && ++blocks <= count);
      hostbbs::ReadRecord(rf, r, block);
      FUZZ_CHECK(block[0] == hostbbs::kTextBlockKind && block[1] <= hostbbs::kTextBlockBytes);
      stored.append(reinterpret_cast<const char*>(block + 2), block[1]);
      r = platform::GetI32(block + hostbbs::kTextBlockNext);
    }
    FUZZ_CHECK(stored == stream);
    const size_t full = hostbbs::kTextBlockBytes;
    FUZZ_CHECK(static_cast<size_t>(blocks) == (stream.size() + full - 1) / full);
  }
  hostbbs::RecordFileInit(rf);
  return 0;
}
