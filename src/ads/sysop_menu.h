// The sysop's own menu: the posters of a category, and removing ads.
#pragma once

namespace ads {
// The sysop's functions (caller named exactly "SYSOP").
void SysopMenu();
// Lists every ad of a category the sysop picks, with its poster.
void ListPosters();
}  // namespace ads
