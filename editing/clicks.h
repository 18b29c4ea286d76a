// The mouse's clicks: a left press and its release on the same target, with the picture
// unchanged between them. The readers take mouse events here; a click that an editor cannot
// act on leaves the editor with its target, and the focus cycle hands it to the stop it went to.
#pragma once

#include <optional>

#include "core/pc_keys.h"
#include "display/dialog_map.h"

namespace nuva {

// Where a click went, carried out of an editor and into the next: none when the focus moves
// by a key.
using Click = std::optional<DialogTarget>;

// Takes one input event: the target once it completes a click, the left button pressed and
// released on the same target that reaches something. Other buttons, the wheel, motion and
// keys are not heard; a release that names no button (X10) is the left one's while it is down.
// A press made before the console's picture was replaced (the notice of a window too small,
// the report) is forgotten.
Click TakeClick(const InputEvent& event);

// Forgets the buttons: a press under way is no longer half of a click. Whoever shows a picture
// over the dialog (the help) calls it as the picture comes and as it goes.
void ForgetButtons();

}  // namespace nuva
