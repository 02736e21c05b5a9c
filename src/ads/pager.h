// Long listings paged to the caller's screen: after a screenful the caller is asked
// "More? [Y,n]" before the next line, so that nothing scrolls away unseen on a screen
// of 24 lines (23 on the sysop's, above the status line).
#pragma once

namespace ads {

// Lines written before the question; it stands on the row after them.
constexpr int kPageLines = 22;

struct Pager {
  int lines = 0;  // written since the screen was cleared or the caller said yes
  bool stopped = false;
};

// To be called before each line of a listing, the first one on a cleared screen.
// False when the caller answered no (now or before): write nothing more. The
// question is taken off the line again, and the colour is left as it was.
bool PagerNextLine(Pager& p);

}  // namespace ads
