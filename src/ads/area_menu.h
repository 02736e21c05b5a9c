// The category menu: picking a category for the mode the main menu chose (read, post,
// edit), and the notice for an empty one.
#pragma once

namespace ads {
// The category menu for the mode chosen in the main menu.
void AreaMenu();
// Tells the caller that the current category is empty; returns after Enter.
void NoAdsNotice();
}  // namespace ads
