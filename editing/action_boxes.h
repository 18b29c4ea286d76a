// The Save and Cancel action boxes at the foot of the dialog.
#pragma once

namespace nuva {

// The editor of the Save stop: leaves tabr, tabl, help, esc or ent in keyToken.
void RunSaveBox();
// The editor of the Cancel stop: leaves tabr, tabl, help, esc or can.
void RunCancelBox();

}  // namespace nuva
