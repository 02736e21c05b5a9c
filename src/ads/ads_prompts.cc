/*
 * Reads single keys and writes coloured text through the door console for the other screens. No
 * helper puts the earlier colour back, so what follows a menu line or a command piece comes out in
 * 10 on 0 until the colour is set again.
 */
#include "ads/ads_prompts.h"

#include "doorkit/console.h"
#include "doorkit/door_init.h"
#include "doorkit/key_input.h"

namespace ads {

void WaitForEnter() {
  while (doorkit::DoorGetKey() != 13) {
  }
}

uint8_t ReadChoiceKey(std::string_view allowed) {
  for (;;) {
    uint8_t key = doorkit::DoorGetKey();
    if (key >= 'a' && key <= 'z') key = static_cast<uint8_t>(key - 32);
    // The key is already folded to upper case ('q', 113, becomes 'Q', 81), so letters in `allowed`
    // must be capitals.
    if (key != 0 && allowed.find(static_cast<char>(key)) != std::string_view::npos) return key;
  }
}

void WriteIn(int fg, int bg, std::string_view text) {
  doorkit::DoorSetColor(fg, bg);
  doorkit::DoorWrite(text);
}

void ChoiceLine(std::string_view indent, std::string_view key, std::string_view label) {
  WriteIn(11, 0, std::string(indent) + "[");
  WriteIn(12, 0, key);
  WriteIn(11, 0, "] ");
  doorkit::DoorSetColor(10, 0);
  doorkit::DoorWriteLn(label);
}

void CommandPiece(char key, std::string_view rest, std::string_view lead) {
  WriteIn(3, 0, std::string(lead) + "[");
  WriteIn(12, 0, std::string(1, key));
  WriteIn(3, 0, "]");
  WriteIn(10, 0, rest);
}

}  // namespace ads
