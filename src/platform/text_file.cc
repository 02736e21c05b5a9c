/*
 * Reads a text file through a 4096-byte buffer in layers: Fill loads chunks, RawPeek looks at one
 * byte, and TextPeek and TextGet fold line ends for the line and token readers. Once at_end is
 * set, no more bytes come out. A read error looks like the end of the file to the readers and
 * surfaces when TextClose returns it.
 */
#include "platform/text_file.h"

#include "platform/dos_error.h"

namespace platform {
namespace {

constexpr size_t kChunk = 4096;

bool Fill(TextFile& tf) {
  if (tf.at_end) return false;
  if (tf.pos < tf.buffer.size()) return true;
  tf.buffer.resize(kChunk);
  size_t got = 0;
  int e = FileRead(tf.file, tf.buffer.data(), kChunk, got);
  tf.buffer.resize(got);
  tf.pos = 0;
  if (e != 0) {
    if (tf.error == 0) tf.error = e;
    tf.at_end = true;
    return false;
  }
  if (got == 0) {
    tf.at_end = true;
    return false;
  }
  return true;
}

int RawPeek(TextFile& tf) {
  if (!Fill(tf)) return -1;
  unsigned char c = static_cast<unsigned char>(tf.buffer[tf.pos]);
  if (c == 0x1A) {
    tf.at_end = true;
    return -1;
  }
  return c;
}

}  // namespace

int TextOpenRead(std::string_view dos_path, TextFile& tf) {
  tf = TextFile{};
  return FileOpen(dos_path, FileAccess::kRead, tf.file);
}

int TextClose(TextFile& tf) {
  int e = tf.file.IsOpen() ? FileClose(tf.file) : kDosFileNotOpen;
  return tf.error != 0 ? tf.error : e;
}

int TextPeek(TextFile& tf) {
  int c = RawPeek(tf);
  return c == '\r' ? '\n' : c;
}

namespace {

// Next byte of the file with line ends folded into a single '\n'; -1 at the end.
int TextGet(TextFile& tf) {
  int c = RawPeek(tf);
  if (c < 0) return -1;
  ++tf.pos;
  if (c == '\r') {
    // The LF may lie in the next chunk; RawPeek refills, so a split CR LF still counts as one line
    // end.
    if (RawPeek(tf) == '\n') ++tf.pos;
    return '\n';
  }
  return c;
}

}  // namespace

void TextReadLine(TextFile& tf, std::string& line) {
  line.clear();
  for (int c = TextGet(tf); c >= 0 && c != '\n'; c = TextGet(tf)) {
    // Bytes past the limit are still consumed, so the next call starts on the next line, not in
    // this one's tail.
    if (line.size() < 255) line.push_back(static_cast<char>(c));
  }
}

void TextReadToken(TextFile& tf, std::string& token) {
  token.clear();
  int c = TextPeek(tf);
  while (c >= 0 && c <= 32) {
    TextGet(tf);
    c = TextPeek(tf);
  }
  while (c > 32) {
    TextGet(tf);
    if (token.size() < 32) token.push_back(static_cast<char>(c));
    c = TextPeek(tf);
  }
  // The rest of the line after the number is not read as anything.
  while (c >= 0 && c != '\n') {
    TextGet(tf);
    c = TextPeek(tf);
  }
  if (c == '\n') TextGet(tf);
}

}  // namespace platform
