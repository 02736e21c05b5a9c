#include "ads/line_editor.h"

#include <string>

#include "ads/ad_record.h"
#include "ads/ads_session.h"
#include "doorkit/console.h"
#include "doorkit/key_input.h"

namespace ads {
namespace {

constexpr uint8_t kBackspace = 8;
constexpr uint8_t kEnter = 13;

bool Printable(uint8_t key) { return key >= 32 && key <= 125; }

// The line is full: a blank or Enter ends it, a printable key moves the unfinished
// word (with that key) on to the next line. Returns false when a backspace made room
// again.
bool WrapStep(std::string& line) {
  AdsSession& a = Ads();
  for (;;) {
    uint8_t key = doorkit::DoorGetKey();
    if (key == kEnter || key == ' ') {
      a.LineResult = line;
      return true;
    }
    if (key == kBackspace) {
      doorkit::DoorEraseLeft();
      line.pop_back();
      return false;
    }
    if (key < 33 || key > 125) continue;
    line.push_back(static_cast<char>(key));
    size_t blank = line.find_last_of(' ');
    size_t p = blank == std::string::npos ? kTextLineWidth : blank + 1;
    a.LineResult = line.substr(0, p);
    a.WrapCarry = line.substr(p);
    doorkit::DoorWrite(std::string(kTextLineWidth - p, static_cast<char>(kBackspace)));
    return true;
  }
}

enum class Start { kEmpty, kEmptyNoCarry, kCarry };

void RunEditor(size_t width, bool wrap, Start start) {
  AdsSession& a = Ads();
  doorkit::DoorSetColor(15, 0);
  a.LineResult.clear();
  std::string line;
  if (start == Start::kCarry) {
    line = a.WrapCarry;
    doorkit::DoorWrite(line);
  }
  if (start != Start::kEmpty) a.WrapCarry.clear();
  for (;;) {
    if (line.size() >= width) {
      if (!wrap) {
        a.LineResult = line;
        return;
      }
      if (WrapStep(line)) return;
      continue;
    }
    uint8_t key = doorkit::DoorGetKey();
    if (Printable(key)) {
      doorkit::DoorWrite(std::string(1, static_cast<char>(key)));
      line.push_back(static_cast<char>(key));
    } else if (key == kBackspace) {
      if (!line.empty()) {
        doorkit::DoorEraseLeft();
        line.pop_back();
      }
    } else if (key == kEnter) {
      a.LineResult = line;
      return;
    }
  }
}

}  // namespace

void EditHeadingLine() { RunEditor(kHeadingWidth, false, Start::kEmpty); }
void EditFirstLine() { RunEditor(kTextLineWidth, true, Start::kEmptyNoCarry); }
void EditNextLine() { RunEditor(kTextLineWidth, true, Start::kCarry); }
void EditLastLine() { RunEditor(kTextLineWidth, false, Start::kCarry); }

}  // namespace ads
