// Find Ads: the caller's search by words across every category, its paged list of the
// ads found, and reading and answering them one by one.
#pragma once

namespace ads {

// Asks for words until the caller gives none; returns to the main menu.
void FindAds();

}  // namespace ads
