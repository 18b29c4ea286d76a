// The general key reader of the fields, and the clicks of the mouse that every reader takes.
#pragma once

#include "core/pc_keys.h"
#include "display/dialog_map.h"

namespace nuva {

// The six keys every field knows, by the last character of their key text: sets keyToken
// and returns true (F1 shows the help first); returns false for any other character.
bool TakeFieldKey(char last);

// Waits for F1, Left, Right, Tab, Shift+Tab or Esc and leaves its token in keyToken;
// F1 shows the help first. A click leaves click (a click on "F1-Help" shows the help and
// leaves help). Every other key and mouse event is discarded.
void ReadKey();

// --- The mouse: a second way to the places the keys reach ---------------------------------
// Where the last click went, and whether the stop it went to has yet to take it: the focus
// cycle sets it when it moves the focus there.
extern DialogTarget clickTarget;
extern bool clickPending;

// Takes one input event: true once it completes a click, the left button pressed and
// released on the same target, with clickTarget set to that target.
bool TakeClick(const InputEvent& event);
// The readers' part of a click: a click on "F1-Help" shows the help and leaves help, any
// other leaves click. False, and nothing done, for an event that completes no click.
bool TakeClickToken(const InputEvent& event);
// Whether a click waits for `stop`: taken, it is done with.
bool TakePendingClick(int stop);
// Forgets a press under way and a click not yet taken.
void ForgetClicks();

}  // namespace nuva
