// The program-wide state of NUVA Setup. Every part of the program reads and
// writes these variables directly; they live for the whole run.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace nuva {

// Which error handler a failing file step hands control to.
enum class ErrorHandler { kNone, kStartupFileError, kSettingsOpenError };

// What a reader or an action box reports to its caller, named by the four-letter words of
// the reports: F1 "help", Left "left", Right "rite", Tab "tabr", Shift+Tab "tabl", Esc "esc ",
// Enter on Save "ent ", Enter on Cancel "can "; none before a reader has reported, and after
// a click, which its reader returns instead.
enum class KeyToken : std::uint8_t { none, help, left, rite, tabr, tabl, esc, ent, can };

// --- Start-up -------------------------------------------------------------
extern std::string driveLetter;   // upper-case letter of the current drive; only compared with "A"
extern std::string screenScheme;  // colour code fixed at start-up: first character of colorCode, or a blank
extern ErrorHandler activeHandler;  // the handler a failing file step hands control to

// --- Settings (file order) ------------------------------------------------
extern std::string runningOrder;  // place of Running on the main menu: "1", "2", "3" or " "
extern std::string walkingOrder;  // place of Walking, same values
extern std::string cyclingOrder;  // place of Cycling, same values
extern std::string colorCode;     // "1" Scheme 1, "2" Scheme 2, "3" Mono
extern std::string soundCode;     // "1" On, "2" Off
extern bool settingsMissing;      // a load fell back to the defaults

// The three events, in the order of the settings file, which is also the dialog's from the
// left and eventColumn's from 1 (the Events field's slots in display/dialog_map.h follow it).
struct Event {
  std::string_view name;  // as the dialog and the main menu name it
  std::string& code;      // its place on the main menu: runningOrder, walkingOrder, cyclingOrder
};
inline constexpr int kEventCount = 3;
extern const std::array<Event, kEventCount> kEvents;
// The event that eventColumn's value `column` names: 1 Running, 2 Walking, any other Cycling.
const Event& EventAt(int column);

// The six values of the start-up record: read at start, never used.
struct StartupRecord {
  std::string text1, text2, text3;
  std::int16_t number1 = 0;
  std::string text4;
  std::int16_t number2 = 0;
};
extern StartupRecord startupRecord;

// --- Dialog choices -------------------------------------------------------
extern std::int16_t eventColumn;  // active event: 1 Running, 2 Walking, 3 Cycling
extern std::int16_t colorChoice;  // 1 Scheme 1, 2 Scheme 2, 3 Mono (other values from hand-edited files)
extern std::int16_t soundChoice;  // 1 On, 2 Off
extern std::int16_t focusStop;    // 1 Events, 2 Colour, 3 Sound, 4 Save, 5 Cancel
extern KeyToken keyToken;         // what the last reader or action box reported
extern bool validationFailed;      // the last events validation rejected the codes

// Puts every variable back to its state before Main runs, so that tests can run the program
// again: these here, and the state the floors above keep beside their own code (the palette,
// the console, the mouse's buttons), each through the reset it has handed over with AddStateReset.
void ResetState();

// Hands ResetState the reset of state kept on a floor above, which the ground floor cannot
// name. Called once per module as the program is loaded; returns true, for the initializer.
using StateReset = void (*)();
bool AddStateReset(StateReset reset);

}  // namespace nuva
