// The line editors of all text entry in the ads screens: a 30-character heading, and
// 70-character lines that wrap a word from one line into the next.
#pragma once

namespace ads {

// Each returns with Ads().LineResult; the caller has written the prompt.
void EditHeadingLine();  // ends by itself at 30 characters
void EditFirstLine();    // empties WrapCarry first; wraps into WrapCarry
void EditNextLine();     // starts with WrapCarry; wraps
void EditLastLine();     // starts with WrapCarry; ends by itself at 70 characters

}  // namespace ads
