#pragma once

namespace ads {
// The category menu for the mode chosen in the main menu.
void AreaMenu();
}  // namespace ads
