// The fixed pictures of the setup screen: the backdrop with its picture of the main menu,
// the setup dialog with its marks, and the "Please wait" box.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "display/dialog_map.h"

namespace nuva {

// One template row: a style letter choosing its colours, and its text (written here in
// UTF-8 glyphs, drawn as code page 437).
struct ScreenRow {
  char style;
  std::string_view text;
};

inline constexpr std::uint8_t kShade = 177;

// The two templates fill their places in the map row by row.
extern const std::array<ScreenRow, kDialogFrame.rows> SetupDialogTemplate;
extern const std::array<ScreenRow, kMenuBox.rows> BackdropMenuTemplate;
extern const std::array<std::string_view, 2> kNoticeLines;  // 43 characters each

// Paints the whole screen: shade, top row, the main menu picture and the notice lines.
void DrawBackdrop();
// The drawing steps shared by the opening of the dialog and RedrawAfterHelp: label, shadow,
// the dialog with its two boxes at rest.
void DrawSetupDialog();
// Puts the current choices and event codes into a freshly drawn dialog.
void DrawSetupMarks();
// The brackets of a field, in the colours of the moment.
void DrawFieldBrackets(const FieldMap& field);
// An action box in its active look (frame and first letter of the label in the highlight
// colours) or at rest (all in the normal colours).
void DrawActionBox(const BoxMap& box, bool active);
// Repaints rows 1 to 24 after the help window, with the values of the moment.
void RedrawAfterHelp();
// The "Please wait" box with its blinking " Working", and the last cell blanked under it.
void ShowPleaseWaitBox();

// The shade row, 80 times character 177.
std::string_view ShadeRow();

}  // namespace nuva
