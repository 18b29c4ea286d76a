// The Colour and Sound fields: single choices moved with Left and Right.
#pragma once

namespace nuva {

// The editor of the Colour stop; leaves help, tabr, tabl, esc or click (on another stop)
// in keyToken.
void EditColor();
// The editor of the Sound stop; the same for the sound choice.
void EditSound();

}  // namespace nuva
