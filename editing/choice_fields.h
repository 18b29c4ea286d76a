// The Colour and Sound fields: single choices moved with Left and Right.
#pragma once

#include "editing/clicks.h"

namespace nuva {

// The editor of the Colour stop, entered by a key or by `click` on one of its choices, which
// it makes; leaves help, tabr, tabl or esc in keyToken, or returns a click on another stop,
// keyToken at none.
Click EditColor(Click click = std::nullopt);
// The editor of the Sound stop; the same for the sound choice.
Click EditSound(Click click = std::nullopt);

}  // namespace nuva
