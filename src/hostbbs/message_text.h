// Message text: up to 400 lines in memory, stored in the open base's .MSG file as a
// chain of 256-byte text blocks, each line followed by a carriage return and, when the
// base asks for it, shortened by CodeLine first.
//
// Text block: 0 kind (1), 1 bytes used (0..250), 2..251 text, 252 next block (i32,
// 0 = last). A line may continue in the next block.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hostbbs/record_file.h"

namespace hostbbs {

constexpr int16_t kMaxTextLines = 400;
constexpr int kTextBlockBytes = 250;
constexpr int kTextBlockNext = 252;
constexpr uint8_t kTextBlockKind = 1;

struct MessageText {
  int16_t LineCount = 0;
  std::vector<std::string> Lines;  // line i (1-based) is Lines[i - 1]; each at most 255
};

// Count 0, no lines.
void NewMessageText(MessageText& text);
// Adds a copy of line (cut to 255) as the last line. False, and nothing added, when
// the text already holds kMaxTextLines lines.
bool AddTextLine(MessageText& text, const std::string& line);
// Releases the lines and the text and empties the caller's reference.
void FreeMessageText(std::unique_ptr<MessageText>& text);

// Adds the lines of a text file (CR, CR LF or LF line ends, Ctrl-Z ends it), each cut
// to `max_width`, until its end or until the text is full. False when the file cannot
// be opened or read (the DOS code in `error`); the lines read before a read error stay.
bool LoadTextFile(const std::string& dos_path, size_t max_width, MessageText& text, int& error);

// Codes a line in place: frequent pairs and triples become single control bytes, runs
// of four or more equal bytes three bytes, spaces fold into the high bit of the next
// byte; a leading flag byte (2 spaces folded, 4 codes used, 6 both) says which were
// used. The result is never longer than the line.
void CodeLine(std::string& s);
// The line a stored line was coded from (a line without a flag byte is returned with
// only its runs expanded, as the host reads it).
std::string DecodeLine(const std::string& coded);

// Stores the text as a chain of text blocks in `file` (held for the whole store);
// with `compress` the lines are coded in place first. Returns the first block's record
// number, 0 when nothing was stored (an empty text, or the lock could not be had).
int32_t StoreText(RecordFile& file, MessageText& text, bool compress);

}  // namespace hostbbs
