// Answering the ad on the screen with a letter to its poster.
#pragma once

#include <string>
#include <vector>

namespace ads {

// Takes five lines from the caller; on save writes the letter file, mails it, deletes
// the file and logs the reply. Returns to the screen it was called from.
void ReplyToAd();

// "answer." + the node number (at most 3 digits), the whole at most 12 characters.
std::string ReplyLetterFileName();
// The lines of the letter for the reply draft (the anonymous form when `anonymous`).
std::vector<std::string> ReplyLetterLines(bool anonymous);

}  // namespace ads
