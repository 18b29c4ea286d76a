// The modal help window that F1 opens from every focus stop.
#pragma once

namespace nuva {

inline constexpr int kHelpWindowLines = 12;
inline constexpr int kHelpLastTop = 115;  // lines 115 to 126 are the last view

// Opens the help window, scrolls it with Up and Down, and on Esc has the screen repainted.
void ShowHelp();

}  // namespace nuva
