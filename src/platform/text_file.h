// Text files read the DOS way, byte by byte.
//
// A line ends at CR, CR LF or a lone LF (BBS software on Linux writes all three, even
// mixed in one file); a Ctrl-Z (0x1A) ends the file. Lines longer than 255 bytes are
// cut and the rest of the line is skipped.
#pragma once

#include <string>
#include <string_view>

#include "platform/dos_file.h"

namespace platform {

struct TextFile {
  DosFile file;
  std::string buffer;
  size_t pos = 0;
  bool at_end = false;  // end of file or Ctrl-Z seen
  int error = 0;        // first read error, 0 if none
};

[[nodiscard]] int TextOpenRead(std::string_view dos_path, TextFile& tf);
[[nodiscard]] int TextClose(TextFile& tf);

// Closes the text file when the scope ends with it still open: a program end thrown
// while reading (bad content) leaves no handle behind. Its file's guard does it, as a
// close on the way out has no one to report to.
class TextCloser {
 public:
  explicit TextCloser(TextFile& tf) : file_(tf.file) {}

 private:
  FileCloser file_;
};

// The next byte of the file, a line end folded into '\n' (-1 at the end), without
// taking it.
int TextPeek(TextFile& tf);

// Reads the rest of the current line (up to 255 bytes kept) and moves past its end.
// At the end of the file `line` is empty.
void TextReadLine(TextFile& tf, std::string& line);

// Passes over bytes of code 32 or below (line ends included), then takes the run of
// bytes above 32 (at most 32 kept) and skips the rest of that line. Empty at the end
// of the file.
void TextReadToken(TextFile& tf, std::string& token);

}  // namespace platform
