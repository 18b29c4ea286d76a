// The general key reader of the fields.
#pragma once

#include "core/pc_keys.h"

namespace nuva {

// The six keys every field knows, by the last character of their key text: sets keyToken
// and returns true (F1 shows the help first); returns false for any other character.
bool TakeFieldKey(char last);

// Waits for F1, Left, Right, Tab, Shift+Tab or Esc and leaves its token in keyToken;
// F1 shows the help first. Every other key is discarded.
void ReadKey();

}  // namespace nuva
