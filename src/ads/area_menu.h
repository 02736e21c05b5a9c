#pragma once

namespace ads {
// The category menu for the mode chosen in the main menu.
void AreaMenu();
// Tells the caller that the current category is empty; returns after Enter.
void NoAdsNotice();
}  // namespace ads
