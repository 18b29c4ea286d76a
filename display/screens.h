// The fixed pictures of the setup screen: the backdrop with its picture of the
// main menu, and the setup dialog with its marks.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace nuva {

// One template row: a style letter choosing its colours, and its text (written here in
// UTF-8 glyphs, drawn as code page 437).
struct ScreenRow {
  char style;
  std::string_view text;
};

inline constexpr int kDialogTop = 3;      // rows 3 to 22
inline constexpr int kDialogLeft = 11;    // columns 11 to 69
inline constexpr int kMenuTop = 7;        // rows 7 to 18
inline constexpr int kMenuLeft = 25;      // columns 25 to 56
inline constexpr std::uint8_t kShade = 177;

// The cells the marks go into: the code of each event on row 8 (Running, Walking, Cycling),
// and the slot of each Colour choice on row 10 and each Sound choice on row 12.
inline constexpr std::array<int, 3> kEventCodeColumns{26, 40, 54};
inline constexpr std::array<int, 3> kColorSlots{26, 41, 56};
inline constexpr std::array<int, 2> kSoundSlots{26, 35};

// The slot that marks `value`: its own for 1 to the last choice, the last slot for any
// other value, so a mark always sits in one of the field's slots.
int SlotColumn(std::span<const int> slots, int value);

extern const std::array<ScreenRow, 20> SetupDialogTemplate;
extern const std::array<ScreenRow, 12> BackdropMenuTemplate;
inline constexpr std::string_view kHelpLabel = " F1-Help     ";
extern const std::array<std::string_view, 2> kNoticeLines;  // 43 characters each

// Paints the whole screen: shade, top row, the main menu picture and the notice lines.
void DrawBackdrop();
// Draws the setup dialog, derives the choices from the settings codes just loaded and marks them.
void OpenSetupDialog();
// The drawing steps shared by OpenSetupDialog and RedrawAfterHelp: label, shadow, dialog.
void DrawSetupDialog();
// Puts the current choices and event codes into a freshly drawn dialog.
void DrawSetupMarks();
// Repaints rows 1 to 24 after the help window, with the values of the moment.
void RedrawAfterHelp();

// The shade row, 80 times character 177.
std::string_view ShadeRow();

}  // namespace nuva
