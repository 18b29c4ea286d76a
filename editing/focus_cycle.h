// The focus cycle over the five stops of the setup dialog.
#pragma once

#include <string_view>

namespace nuva {

// The hint lines printed on row 25 for each kind of stop.
inline constexpr std::string_view kEventsHintLine =
    "  Esc                    (Tab, Left, Right)    (Up, Down)                       ";
inline constexpr std::string_view kFieldHintLine =
    "  Esc                           (Tab, Left, Right)                              ";
inline constexpr std::string_view kActionHintLine =
    "  Esc                               (Tab)                            ";
// Follows the action hint line in columns 70 to 79: a triangle, a line and a corner, " Enter ".
inline constexpr std::string_view kEnterMarker = "\x11\xc4\xd9 Enter ";

// Draws the dialog, loads the settings again, derives the choices from them and marks them;
// the focus starts on Events.
void OpenSetupDialog();

// Opens the dialog, then runs the stops until the user leaves with Esc, Cancel or Save
// (the settings file has then been written).
void RunFocusCycle();

}  // namespace nuva
