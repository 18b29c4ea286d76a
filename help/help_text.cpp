#include "help/help_text.h"

#include <cstddef>

namespace nuva {

// One literal per line of the text, each padded to the full 40 columns, so the
// table reads against the printed help line by line.
constexpr std::array<std::string_view, kHelpTextLines> HelpText{{
    "Certain parameters within NUVA can be   ",    // 1
    "configured to suit your own personal    ",
    "taste and the way you use the program.  ",
    "This Setup screen lets you set these    ",
    "parameters to the values you prefer.    ",    // 5
    "                                        ",
    "There are three parameters that you can ",
    "configure: Events, Color and Sound. Each",
    "one is explained in detail below.       ",
    "                                        ",    // 10
    "The parameter that is currently active  ",
    "for editing is enclosed in highlighted  ",
    "\"<>\" brackets. The Save or Cancel action",
    "box is highlighted when it is active.   ",
    "                                        ",    // 15
    "                                        ",
    "The control keys for this screen are as ",
    "follows,                                ",
    "                                        ",
    // The key list: name, hyphens to column 18, description from column 20.
    "   . Tab --------- activates the next   ",    // 20
    "                   parameter or action  ",
    "                   box                  ",
    "                                        ",
    "   . Shift+Tab --- activates the prev-  ",
    "                   ious parameter or    ",    // 25
    "                   action box           ",
    "                                        ",
    "   . Left Arrow -- press to move to the ",
    "                   previous selection   ",
    "                   within the active    ",    // 30
    "                   parameter            ",
    "                                        ",
    "   . Right Arrow - press to move to the ",
    "                   next selection within",
    "                   the active parameter ",    // 35
    "                                        ",
    "   . Up Arrow ---- used only within the ",
    "                   Events parameter,    ",
    "                   press to select the  ",
    "                   previous allowable   ",    // 40
    "                   value for the event  ",
    "                                        ",
    "   . Down Arrow -- used only within the ",
    "                   Events parameter,    ",
    "                   press to select the  ",    // 45
    "                   next allowable value ",
    "                   for the event        ",
    "                                        ",
    "   . Enter ------- used only by the Save",
    "                   or Cancel Action box,",    // 50
    "                   press to execute the ",
    "                   indicated action     ",
    "                                        ",
    "   . Esc --------- press to return to   ",
    "                   the previous menu,   ",    // 55
    "                   same as the Cancel   ",
    "                   Action box           ",
    "                                        ",
    "                                        ",
    "                                        ",    // 60
    "Events Parameter:                       ",
    "                                        ",
    "  The events that can be selected are   ",
    "  Running, Walking and Cycling. You may ",
    "  select one, two or all three of them. ",    // 65
    "                                        ",
    "  The events you select will appear on  ",
    "  the Main Menu in the order given by   ",
    "  the values you assign to them.        ",
    "                                        ",    // 70
    "  An event must be on the Main Menu in  ",
    "  order for any activity to be logged   ",
    "  against the events database.          ",
    "                                        ",
    "  Use the Up and Down arrow keys to set ",    // 75
    "  the value of each event to 1, 2, 3 or ",
    "  blank. A blank value means that the   ",
    "  event will not appear on the Main     ",
    "  Menu. A value of 1, 2 or 3 sets the   ",
    "  place of the event in the order shown ",    // 80
    "  on the Main Menu.                     ",
    "                                        ",
    "  The program verifies your setting. Any",
    "  of the following conditions causes an ",
    "  error message to be shown:            ",    // 85
    "                                        ",
    // The three rules the Events field enforces on Tab and Shift+Tab.
    "     . A number 1 event is not selected ",
    "                                        ",
    "     . Duplicate numbered events are    ",
    "       selected                         ",    // 90
    "                                        ",
    "     . Selected events do not have      ",
    "       consecutive numbers              ",
    "                                        ",
    "                                        ",    // 95
    "                                        ",
    "Color Parameter:                        ",
    "                                        ",
    "  Select one of the three color schemes.",
    "                                        ",    // 100
    "  Schemes 1 and 2 are for PC systems    ",
    "  that can display color. A system that ",
    "  cannot display color should select the",
    "  Mono scheme, because the color schemes",
    "  can give unwanted results on it.      ",    // 105
    "                                        ",
    "  A system that can display color may   ",
    "  select any of the three schemes.      ",
    "                                        ",
    "  The selection is shown by an asterisk ",    // 110
    "  \"(*)\". Use the Left and Right arrow   ",
    "  keys to make your selection.          ",
    "                                        ",
    "                                        ",
    "                                        ",    // 115
    "Sound Parameter:                        ",
    "                                        ",
    "  The sound can be turned on or off.    ",
    "                                        ",
    "  The program uses sound to accent its  ",    // 120
    "  calculation and tracking functions.   ",
    "                                        ",
    "  The selection is shown by an asterisk ",
    "  \"(*)\". Use the Left and Right arrow   ",
    "  keys to make your selection.          ",    // 125
    "                                        ",    // 126
}};

// The viewer prints each line as a fixed 40-column row; a short or long line
// would leave stale cells or spill into the frame.
static_assert([] {
  for (std::string_view line : HelpText) {
    if (line.size() != static_cast<std::size_t>(kHelpLineWidth)) return false;
  }
  return true;
}());

}  // namespace nuva
