// The ads files made ready when the door starts: rules, missing files, a left-over
// lock, the daily check.
#pragma once

namespace ads {
// Prepares the ads files and runs the daily check; any failure ends the program.
void StartUpAds();
}  // namespace ads
