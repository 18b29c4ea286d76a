// The key readers: the keys every stop knows, the general reader of the fields, and what
// every reader does with a click of the mouse.
#pragma once

#include "core/pc_keys.h"
#include "editing/clicks.h"

namespace nuva {

// F1, wherever it is pressed or clicked: shows the help and leaves help in keyToken. The
// buttons are forgotten as the help comes and as it goes.
void OpenHelp();

// How a reader knows a key. The fields know it by the last character of its key text, so
// that ";" is F1, "K" and "M" Left and Right, Ctrl+O Shift+Tab; the Save and Cancel boxes
// test one- and two-character keys apart and take only the keys themselves.
enum class KeyForm { kLastCharacter, kWhole };

// F1 (the help first), Tab, Shift+Tab and Esc, the keys every stop leaves by: sets keyToken
// and returns true; false for any other event.
bool TakeLeavingKey(const InputEvent& event, KeyForm form);

// The six keys every field knows: the leaving keys and Left and Right, by their last
// character. Sets keyToken and returns true; false for any other event.
bool TakeFieldKey(const InputEvent& event);

// What a reader does with an event that completes a click: a click on "F1-Help" opens the
// help; a click elsewhere is put in `click` for the reader's editor, keyToken left at none.
// False, and nothing done, for an event that completes no click.
bool TakeReaderClick(const InputEvent& event, Click& click);

// Waits for F1, Left, Right, Tab, Shift+Tab or Esc and leaves its token in keyToken; F1 shows
// the help first. A click returns where it went, with keyToken at none (a click on "F1-Help"
// is F1). Every other key and mouse event is discarded.
Click ReadKey();

}  // namespace nuva
