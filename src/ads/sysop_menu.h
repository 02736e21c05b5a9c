#pragma once

namespace ads {
// The sysop's functions (caller named exactly "SYSOP").
void SysopMenu();
// Lists every ad of a category the sysop picks, with its poster.
void ListPosters();
// Lists a category and deletes one of its ads on confirmation.
void SysopDeleteAd();
}  // namespace ads
