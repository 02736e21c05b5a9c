#include "ads/line_editor.h"

#include <optional>
#include <string>

#include "ads/ad_record.h"
#include "doorkit/console.h"
#include "doorkit/key_input.h"

namespace ads {
namespace {

constexpr uint8_t kBackspace = 8;
constexpr uint8_t kEnter = 13;

// Every CP437 character with a glyph: a UTF-8 caller's and the sysop's accented
// letters arrive as their CP437 bytes, and a caller types them as freely as ASCII.
bool Printable(uint8_t key) { return key >= 32 && key != 127; }

// The line is full: a blank or Enter ends it, a printable key moves the unfinished
// word (with that key) on to the next line. Nothing when a backspace made room again.
std::optional<EditedLine> WrapStep(std::string& line) {
  for (;;) {
    uint8_t key = doorkit::DoorGetKey();
    if (key == kEnter || key == ' ') return EditedLine{line, ""};
    if (key == kBackspace) {
      doorkit::DoorEraseLeft();
      line.pop_back();
      return std::nullopt;
    }
    if (!Printable(key)) continue;
    line.push_back(static_cast<char>(key));
    size_t blank = line.find_last_of(' ');
    size_t p = blank == std::string::npos ? kTextLineWidth : blank + 1;
    // The word goes on on the next line: off this one, at both ends.
    doorkit::DoorEraseLeft(kTextLineWidth - p);
    return EditedLine{line.substr(0, p), line.substr(p)};
  }
}

// What a line does when it is full.
enum class WhenFull { kEnds, kWraps, kWaitsForEnter };

// A line that starts with `carry` shows it first; without one it starts empty.
EditedLine RunEditor(size_t width, WhenFull full, const std::string* carry) {
  doorkit::DoorSetColor(15, 0);
  std::string line;
  if (carry != nullptr) {
    line = *carry;
    doorkit::DoorWrite(line);
  }
  for (;;) {
    if (line.size() >= width && full != WhenFull::kWaitsForEnter) {
      if (full == WhenFull::kEnds) return EditedLine{line, ""};
      if (std::optional<EditedLine> done = WrapStep(line)) return *done;
      continue;
    }
    uint8_t key = doorkit::DoorGetKey();
    if (Printable(key)) {
      if (line.size() >= width) continue;
      doorkit::DoorWrite(std::string(1, static_cast<char>(key)));
      line.push_back(static_cast<char>(key));
    } else if (key == kBackspace) {
      if (!line.empty()) {
        doorkit::DoorEraseLeft();
        line.pop_back();
      }
    } else if (key == kEnter) {
      return EditedLine{line, ""};
    }
  }
}

}  // namespace

std::string EditHeadingLine() {
  return RunEditor(kHeadingWidth, WhenFull::kEnds, nullptr).LineResult;
}
EditedLine EditFirstLine() { return RunEditor(kTextLineWidth, WhenFull::kWraps, nullptr); }
EditedLine EditNextLine(const std::string& carry) {
  return RunEditor(kTextLineWidth, WhenFull::kWraps, &carry);
}
std::string EditLastLine(const std::string& carry) {
  return RunEditor(kTextLineWidth, WhenFull::kEnds, &carry).LineResult;
}
std::string EditShortLine(size_t width) {
  return RunEditor(width, WhenFull::kWaitsForEnter, nullptr).LineResult;
}

}  // namespace ads
