// The Save and Cancel action boxes at the foot of the dialog.
#pragma once

namespace nuva {

// The editor of the Save stop: leaves tabr, tabl, help, esc, ent or click (on another stop)
// in keyToken.
void RunSaveBox();
// The editor of the Cancel stop: leaves tabr, tabl, help, esc, can or click.
void RunCancelBox();

}  // namespace nuva
