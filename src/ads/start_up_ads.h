#pragma once

namespace ads {
// Prepares the ads files and runs the daily check; any failure ends the program.
void StartUpAds();
}  // namespace ads
