// The line editors of all text entry in the ads screens: a 30-character heading, and
// 70-character lines that wrap a word from one line into the next.
#pragma once

#include <string>

namespace ads {

// What a wrapping editor hands back: the line it finished, and the unfinished word
// that moved on to the next line (empty when nothing is carried). The caller passes
// WrapCarry to the next editor of its dialogue.
struct EditedLine {
  std::string LineResult;
  std::string WrapCarry;
};

// Each edits one line at the cursor; the caller has written the prompt.
std::string EditHeadingLine();  // ends by itself at 30 characters
EditedLine EditFirstLine();     // starts empty; wraps
// Start with `carry` (the WrapCarry of the line before), written to the screen first.
EditedLine EditNextLine(const std::string& carry);   // wraps
std::string EditLastLine(const std::string& carry);  // ends by itself at 70 characters
// A short answer of up to `width` characters; only Enter ends it (a full line takes
// no more characters).
std::string EditShortLine(size_t width);

}  // namespace ads
