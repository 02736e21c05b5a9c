// Small pieces of dialogue the ads screens share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ads {

// Waits for a carriage return; every other key is ignored.
void WaitForEnter();
// Reads keys, a-z taken as A-Z, until one of `allowed` comes; returns it. No echo.
uint8_t ReadChoiceKey(std::string_view allowed);
// Writes `text` in colour fg on bg.
void WriteIn(int fg, int bg, std::string_view text);
// A menu line: "[" and "] " in 11 on 0, the key in 12 on 0, the label in 10 on 0.
void ChoiceLine(std::string_view indent, std::string_view key, std::string_view label);
// "[K]rest" pieces of a command line: `lead` and brackets 3 on 0, key 12 on 0, rest
// 10 on 0.
void CommandPiece(char key, std::string_view rest, std::string_view lead = "");

}  // namespace ads
