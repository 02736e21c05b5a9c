// Writing a new ad for the current category.
#pragma once

namespace ads {

void PostAd();

// The rulers above the heading and the ad lines, each indented to its prompt's width.
void WriteLineRulers();

}  // namespace ads
