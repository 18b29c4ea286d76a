// The modal help window that F1 opens from every focus stop.
#pragma once

#include "display/dialog_map.h"
#include "help/help_text.h"

namespace nuva {

inline constexpr int kHelpWindowLines = kHelpText.rows;
static_assert(kHelpText.columns == kHelpLineWidth);
// The top line of the last view: the window then ends on the text's last line.
inline constexpr int kHelpLastTop = kHelpTextLines - kHelpWindowLines + 1;

// Opens the help window, scrolls it with Up and Down, and on Esc has the screen repainted.
void ShowHelp();

}  // namespace nuva
