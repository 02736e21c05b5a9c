#include "hostbbs/message_text.h"

#include <cstring>

#include "hostbbs/message_base.h"
#include "platform/bytes.h"
#include "platform/text_file.h"

namespace hostbbs {
namespace {

constexpr int16_t kStoreCacheRecords = 25;
constexpr size_t kMaxLine = 255;
constexpr uint8_t kCarriageReturn = 13;
constexpr uint8_t kRunMark = 1;
constexpr uint8_t kFlagSpaces = 2;
constexpr uint8_t kFlagCodes = 4;
constexpr uint8_t kFirstCode = 3;
constexpr uint8_t kLastCode = 31;

// The text each code byte stands for; empty for the bytes that are never codes (13
// ends a line in the stream, 26 ends a DOS text file).
const char* const kCodeTable[kLastCode + 1] = {
    "",   "",   "",   "th", "he", "in", "es",  "re",  "an",  "te",  "er",
    "or", "to", "",   "le", "CR", "se", "ou",  "at",  "is",  "nd",  "il",
    "en", "co", "ed", "ti", "",   "it", "the", "you", "and", "ing",
};

bool IsCodeByte(uint8_t c) { return c >= kFirstCode && c <= kLastCode && kCodeTable[c][0]; }

// The block being filled and where the chain stands.
struct BlockWriter {
  RecordFile& file;
  uint8_t block[kTextBlockSize] = {};
  int32_t first = 0;
  int32_t last = 0;

  int used() const { return block[1]; }
  void Put(uint8_t c) { block[2 + block[1]++] = c; }
  void Flush(bool final) {
    const int32_t r = AllocateRecord(file);
    // Under the lock the next block gets exactly this number.
    platform::PutI32(block + kTextBlockNext, final ? 0 : NextRecordNumber(file));
    std::memset(block + 2 + used(), 0, static_cast<size_t>(kTextBlockBytes - used()));
    WriteRecord(file, r, block);
    last = r;
    if (first == 0) first = r;
    block[1] = 0;
  }
  void PutAndFlushWhenFull(uint8_t c) {
    Put(c);
    if (used() == kTextBlockBytes) Flush(false);
  }
};

}  // namespace

void NewMessageText(MessageText& text) {
  text.LineCount = 0;
  text.Lines.clear();
}

bool AddTextLine(MessageText& text, const std::string& line) {
  if (text.LineCount >= kMaxTextLines) return false;
  text.Lines.push_back(line.substr(0, kMaxLine));
  text.LineCount = static_cast<int16_t>(text.Lines.size());
  return true;
}

void FreeMessageText(std::unique_ptr<MessageText>& text) { text.reset(); }

bool LoadTextFile(const std::string& dos_path, size_t max_width, MessageText& text, int& error) {
  platform::TextFile tf;
  error = platform::TextOpenRead(dos_path, tf);
  if (error != 0) return false;
  std::string line;
  while (text.LineCount < kMaxTextLines && platform::TextPeek(tf) >= 0) {
    platform::TextReadLine(tf, line);
    AddTextLine(text, line.substr(0, max_width));
  }
  error = tf.error;
  (void)platform::TextClose(tf);  // its read errors are in `error`; nothing else can be lost
  return error == 0;
}

void CodeLine(std::string& s) {
  bool has_code = false;
  for (char ch : s) {
    if (IsCodeByte(static_cast<uint8_t>(ch))) has_code = true;
  }
  uint8_t flags = 0;

  // A line that already holds code bytes could not be told apart from a coded one.
  if (!has_code) {
    for (int c = kLastCode; c >= kFirstCode; --c) {
      if (!IsCodeByte(static_cast<uint8_t>(c))) continue;
      for (size_t at; (at = s.find(kCodeTable[c])) != std::string::npos;) {
        s.replace(at, std::strlen(kCodeTable[c]), 1, static_cast<char>(c));
        flags |= kFlagCodes;
      }
    }
  }

  // Runs of four or more; the scan stops four bytes before the end, as the host's
  // coder does.
  for (size_t i = 0; i + 4 < s.size();) {
    if (s[i] == s[i + 1] && s[i] == s[i + 2] && s[i] == s[i + 3]) {
      size_t j = i + 3;
      while (j + 1 < s.size() && s[j + 1] == s[i]) ++j;
      const size_t n = j - i + 1;
      // 13 would end the line in the stream.
      const char count = static_cast<char>(n == kCarriageReturn ? 0 : n);
      const char run[3] = {static_cast<char>(kRunMark), count, s[i]};
      s.replace(i, n, run, 3);
      i += 3;
    } else {
      ++i;
    }
  }

  // A folded space is told by the high bit, so only lines without high bytes fold; the
  // count of a run of 128 or more is such a byte too.
  bool high = false;
  for (char ch : s) {
    if (static_cast<uint8_t>(ch) > 127) high = true;
  }
  if (!high) {
    std::vector<bool> marked(s.size(), false);
    bool any = false;
    for (size_t p = 0; p < s.size(); ++p) {
      if (s[p] != ' ' || marked[p]) continue;
      if (p + 1 >= s.size()) break;
      marked[p] = true;
      s[p + 1] = static_cast<char>(static_cast<uint8_t>(s[p + 1]) + 128);
      any = true;
    }
    if (any) {
      std::string out;
      for (size_t p = 0; p < s.size(); ++p) {
        if (!marked[p]) out.push_back(s[p]);
      }
      s = out;
      flags |= kFlagSpaces;
    }
  }

  if (flags != 0) s.insert(s.begin(), static_cast<char>(flags));
}

// Folded spaces first, then runs, then codes: CodeLine's steps in reverse.
std::string DecodeLine(const std::string& coded) {
  std::string s = coded;
  uint8_t flags = 0;
  if (!s.empty() &&
      (s[0] == kFlagSpaces || s[0] == kFlagCodes || s[0] == (kFlagSpaces | kFlagCodes))) {
    flags = static_cast<uint8_t>(s[0]);
    s.erase(0, 1);
  }
  if (flags & kFlagSpaces) {
    std::string out;
    for (char ch : s) {
      const uint8_t c = static_cast<uint8_t>(ch);
      if (c >= 128) {
        out.push_back(' ');
        out.push_back(static_cast<char>(c - 128));
      } else {
        out.push_back(ch);
      }
    }
    s = out;
  }
  std::string runs;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == kRunMark && i + 2 < s.size()) {
      const uint8_t count = static_cast<uint8_t>(s[i + 1]);
      const size_t n = count == 0 ? kCarriageReturn : count;
      runs.append(n, s[i + 2]);
      i += 2;
    } else {
      runs.push_back(s[i]);
    }
  }
  if (!(flags & kFlagCodes)) return runs;
  std::string out;
  for (char ch : runs) {
    const auto c = static_cast<uint8_t>(ch);
    if (IsCodeByte(c)) {
      out += kCodeTable[c];
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

int32_t StoreText(RecordFile& file, MessageText& text, bool compress) {
  RecordFileLocked held{file, kStoreCacheRecords, LockKind::kHoldHeader};
  if (!held) return 0;
  BlockWriter w{file};
  w.block[0] = kTextBlockKind;
  for (int16_t i = 0; i < text.LineCount; ++i) {
    std::string& line = text.Lines[static_cast<size_t>(i)];
    if (compress) CodeLine(line);
    for (char c : line) w.PutAndFlushWhenFull(static_cast<uint8_t>(c));
    w.PutAndFlushWhenFull(kCarriageReturn);
  }
  if (w.used() > 0) {
    w.Flush(true);
  } else if (w.last > 0) {
    // The block flushed last named a successor that will never be written.
    uint8_t b[kTextBlockSize];
    ReadRecord(file, w.last, b);
    platform::PutI32(b + kTextBlockNext, 0);
    WriteRecord(file, w.last, b);
  }
  return w.first;
}

}  // namespace hostbbs
