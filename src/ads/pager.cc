/*
 * Counts the lines of a listing and asks at each full page; once `stopped` is set, later calls
 * return false without asking.
 */
#include "ads/pager.h"

#include <string>

#include "ads/ads_prompts.h"
#include "doorkit/console.h"

namespace ads {

bool PagerNextLine(Pager& p) {
  if (p.stopped) return false;
  if (p.lines == kPageLines) {
    const int fg = doorkit::DoorGetFg(), bg = doorkit::DoorGetBg();
    const std::string question = "More? [Y,n] ";
    WriteIn(14, 0, question);
    // Enter and the space bar go on, as Y does.
    const uint8_t key = ReadChoiceKey("YNQ \r");
    // Carriage return, 12 blanks over the 12-character question, carriage return: the next line
    // starts in the first column.
    std::string erase(question.size() + 2, ' ');
    erase.front() = erase.back() = '\r';
    doorkit::DoorWrite(erase);
    doorkit::DoorSetColor(fg, bg);
    if (key == 'N' || key == 'Q') {
      p.stopped = true;
      return false;
    }
    p.lines = 0;
  }
  ++p.lines;
  return true;
}

}  // namespace ads
