// The Save and Cancel action boxes at the foot of the dialog.
#pragma once

#include "editing/clicks.h"

namespace nuva {

// The editor of the Save stop, entered by a key or by `click` on the box, which works it as
// Enter does: leaves tabr, tabl, help, esc or ent in keyToken, or returns a click on another
// stop, keyToken at none.
Click RunSaveBox(Click click = std::nullopt);
// The editor of the Cancel stop: the same, with can for ent.
Click RunCancelBox(Click click = std::nullopt);

}  // namespace nuva
