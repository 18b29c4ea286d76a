// The Events field: the menu places of Running, Walking and Cycling, and their validation.
#pragma once

#include <string_view>

#include "editing/clicks.h"

namespace nuva {

// The messages of the three validation rules, 31 characters each, shown at row 9, column 25.
inline constexpr std::string_view kMessageNoNumberOne = "     Must have a number 1      ";
inline constexpr std::string_view kMessageDuplicate = " Cannot have duplicate numbers ";
inline constexpr std::string_view kMessageNotConsecutive = "  Numbers must be consecutive  ";

// The editor of the Events stop, entered by a key or by `click` on one of its events. Leaves
// tabr, tabl (only once the codes pass validation), esc or help in keyToken, or returns a click
// on another stop (by the same rule), keyToken at none. A click on an event makes it the active one.
Click EditEvents(Click click = std::nullopt);

// Reads one key of the Events field; Up and Down step the active event's code in place
// and leave keyToken at none. A click returns where it went, keyToken at none.
Click ReadEventKey();

// Checks the three event codes; on failure sets validationFailed, shows the message and
// sounds the bell.
void ValidateEvents();

// The code that follows `code` on Down (" " 1 2 3 " ") or Up (" " 3 2 1 " ").
std::string StepEventCode(std::string_view code, int step);

}  // namespace nuva
