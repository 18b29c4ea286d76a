// The Save and Cancel action boxes at the foot of the dialog.
#pragma once

#include <array>
#include <string_view>

namespace nuva {

// The frame of a box, rows 18 to 20; the label is printed over row 19.
extern const std::array<std::string_view, 3> SaveBoxFrame;
extern const std::array<std::string_view, 3> CancelBoxFrame;

// The editor of the Save stop: leaves "tabr", "tabl", "help", "esc " or "ent ".
void RunSaveBox();
// The editor of the Cancel stop: leaves "tabr", "tabl", "help", "esc " or "can ".
void RunCancelBox();

}  // namespace nuva
