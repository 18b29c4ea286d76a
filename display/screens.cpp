#include "display/screens.h"

#include <algorithm>
#include <string>

#include "core/cp437.h"
#include "core/state.h"
#include "display/console.h"
#include "display/palette.h"

namespace nuva {

constexpr std::array<ScreenRow, kDialogFrame.rows> SetupDialogTemplate{{
    {'a', "╔═════════════════════════════════════════════════════════╗"},  // row 3
    {'a', "║                        S E T U P                        ║"},
    {'a', "║                                                         ║"},
    {'a', "║                Configuration Parameters                 ║"},
    {'a', "║                ────────────────────────                 ║"},
    {'a', "║  Events: <  ( ) Running   ( ) Walking   ( ) Cycling  >  ║"},  // row 8
    {'a', "║                                                         ║"},
    {'a', "║  Color:  <  ( ) Scheme 1   ( ) Scheme 2   ( ) Mono  >   ║"},  // row 10
    {'a', "║                                                         ║"},
    {'a', "║  Sound:  <  ( ) On   ( ) Off  >                         ║"},  // row 12
    {'a', "║                                                         ║"},
    {'a', "║                                                         ║"},
    {'a', "║                                                         ║"},
    {'a', "╠═════════════════════════════════════════════════════════╣"},  // row 16
    {'a', "║                                                         ║"},
    {'a', "║                                                         ║"},  // row 18: the boxes,
    {'a', "║                                                         ║"},  // drawn over it
    {'a', "║                                                         ║"},
    {'a', "║                                                         ║"},
    {'a', "╚═════════════════════════════════════════════════════════╝"},  // row 22
}};

constexpr std::array<ScreenRow, kMenuBox.rows> BackdropMenuTemplate{{
    {'a', "                                "},  // row 7: the top bar
    {'d', "                                "},
    {'e', "             NUVA               "},
    {'b', "           Main Menu            "},
    {'c', "────────────────────────────────"},
    {'d', "         . Running              "},  // row 12
    {'d', "         . Walking              "},
    {'d', "         . Cycling              "},
    {'d', "         . Fitness Estimate     "},
    {'d', "         . Exit                 "},
    {'d', "                                "},
    {'d', "                                "},  // row 18
}};

const std::array<std::string_view, 2> kNoticeLines{
    "    NUVA  -  Running, Walking and Cycling  ",
    "   Your personal fitness log, set your way ",
};

namespace {

constexpr std::string_view TextOf(const ScreenRow& row) { return row.text; }
constexpr std::string_view TextOf(std::string_view text) { return text; }

// A table's rows as code page 437 bytes, `Width` each, turned when the program is compiled
// (a row of another width stops the build), so that drawing copies them as they are.
template <std::size_t Width, typename Row, std::size_t Rows>
constexpr auto Cp437Rows(const std::array<Row, Rows>& rows) {
  std::array<std::array<char, Width>, Rows> bytes{};
  for (std::size_t r = 0; r < Rows; ++r) {
    std::array<char, 4 * Width> turned{};
    if (TextOf(rows[r]).size() > turned.size() || Utf8ToCp437(TextOf(rows[r]), turned.data()) != Width) {
      throw "a screen table's row is not as wide as its place";
    }
    std::copy_n(turned.begin(), Width, bytes[r].begin());
  }
  return bytes;
}

template <std::size_t Width>
constexpr std::string_view RowText(const std::array<char, Width>& row) { return {row.data(), Width}; }

constexpr auto kDialogBytes = Cp437Rows<kDialogFrame.columns>(SetupDialogTemplate);
constexpr auto kMenuBytes = Cp437Rows<kMenuBox.columns>(BackdropMenuTemplate);
constexpr auto kBoxFrameBytes = Cp437Rows<kBoxColumns>(ActionBoxFrame);

// The second row of the "Please wait" box: its words in the middle, " Working" after them.
constexpr std::string_view kPleaseWaitLine = "          Please wait:                   ";
static_assert(kPleaseWaitLine.size() == kPleaseWaitBox.columns);

void SetStyleColors(char style) {
  switch (style) {
    case 'a': SetColors(palette.inkText, palette.paperMenuTop); break;
    case 'b': SetColors(palette.inkText, palette.paperDialog); break;
    case 'c': SetColors(palette.inkMenuRule, palette.paperDialog); break;
    case 'd': SetColors(palette.inkMenuItem, palette.paperDialog); break;
    default: SetColors(palette.inkMenuHeading, palette.paperDialog); break;  // 'e'
  }
}

void SetShadowColors() { SetColors(kBlack, kBlack); }

// An event code as its cell shows it. The dialog has one cell for each code: a longer code,
// which only a hand-edited file can hold, shows as "?" instead of running over the dialog.
std::string_view EventCodeCell(std::string_view code) { return code.size() > 1 ? "?" : code; }

void PaintShade(int fromRow, int toRow) {
  SetColors(palette.inkText, palette.paperBackdrop);
  for (int row = fromRow; row <= toRow; ++row) {
    MoveCursor(row, 1);
    WriteText(ShadeRow());
  }
}

}  // namespace

std::string_view ShadeRow() {
  static const std::string shade(kScreenColumns, static_cast<char>(kShade));
  return shade;
}

void DrawBackdrop() {
  SetCursor(false);
  SetScreenSize(kScreenColumns, kScreenRows);
  PaintShade(1, kScreenRows);  // the bottom row too: filled to its end with no line end, so nothing scrolls

  SetColors(palette.inkTitle, palette.paperBackdrop);
  MoveCursor(kTitleRow, 1);
  WriteLine(std::string(kScreenColumns, ' '));

  for (int row = kMenuShadowSide.top; row <= kMenuShadowSide.Bottom(); ++row) {
    SetShadowColors();
    MoveCursor(row, kMenuShadowSide.left);
    WriteLine(std::string(kMenuShadowSide.columns, ' '));
  }
  MoveCursor(kMenuShadowBottom.top, kMenuShadowBottom.left);
  WriteLine(std::string(kMenuShadowBottom.columns, ' '));

  for (std::size_t k = 0; k < BackdropMenuTemplate.size(); ++k) {
    SetStyleColors(BackdropMenuTemplate[k].style);
    MoveCursor(kMenuBox.top + static_cast<int>(k), kMenuBox.left);
    WriteLine(RowText(kMenuBytes[k]));
  }

  SetColors(palette.inkStatus, palette.paperBackdrop);
  for (int line = 0; line < static_cast<int>(kNoticeLines.size()); ++line) {
    MoveCursor(kNoticeRow + line, kNoticeColumn);
    WriteLine(kNoticeLines[line]);
  }
}

void DrawSetupDialog() {
  MoveCursor(kHelpLabelRow, kHelpLabelColumn);
  SetColors(palette.inkStatus, palette.paperBackdrop);
  WriteText(kHelpLabel);

  SetShadowColors();
  for (int row = kDialogShadowSide.top; row <= kDialogShadowSide.Bottom(); ++row) {
    MoveCursor(row, kDialogShadowSide.left);
    WriteText(std::string(kDialogShadowSide.columns, ' '));
  }
  MoveCursor(std::nullopt, kDialogShadowBottom.left);  // still on the right strip's last row
  WriteLine(std::string(kDialogShadowBottom.columns, ' '));

  int row = kDialogFrame.top;
  for (const auto& dialogRow : kDialogBytes) {
    SetNormalColors();  // style "a": the dialog's only style
    MoveCursor(row++, kDialogFrame.left);
    WriteText(RowText(dialogRow));
  }
  DrawActionBox(kSaveBox, false);
  DrawActionBox(kCancelBox, false);
}

void DrawFieldBrackets(const FieldMap& field) {
  MoveCursor(field.row, field.leftBracket);
  WriteText("<");
  MoveCursor(field.row, field.rightBracket);
  WriteText(">");
}

void DrawActionBox(const BoxMap& box, bool active) {
  const int labelRow = box.top + 1;
  for (int k = 0; k < kBoxRows; ++k) {
    if (active) SetHighlightColors();
    else SetNormalColors();
    MoveCursor(box.top + k, box.left);
    WriteText(RowText(kBoxFrameBytes[k]));
    if (box.top + k != labelRow) continue;
    MoveCursor(labelRow, box.labelColumn);
    if (!active) {
      WriteText(box.label);
      continue;
    }
    WriteText(box.label.substr(0, 1));
    SetNormalColors();
    MoveCursor(labelRow, box.labelColumn + 1);
    WriteText(box.label.substr(1));
  }
}

void DrawSetupMarks() {
  SetNormalColors();
  MoveCursor(kColorField.row, MarkedSlot(kColorField, colorChoice).mark);
  WriteText("*");
  MoveCursor(kSoundField.row, MarkedSlot(kSoundField, soundChoice).mark);
  WriteText("*");
  for (int event = 0; event < kEventCount; ++event) {
    MoveCursor(kEventsField.row, kEventsField.slots[event].mark);
    WriteText(EventCodeCell(kEvents[event].code));
  }
}

void RedrawAfterHelp() {
  PaintShade(kTitleRow + 1, kHintRow - 1);  // all but the top row and the hint row
  DrawSetupDialog();
  DrawSetupMarks();
}

void ShowPleaseWaitBox() {
  const std::string blanks(kPleaseWaitBox.columns, ' ');
  SetColors(kLightGrey, kBlack);
  MoveCursor(kPleaseWaitBox.top, kPleaseWaitBox.left);
  WriteText(blanks);
  MoveCursor(kPleaseWaitBox.top + 1, kPleaseWaitBox.left);
  WriteText(kPleaseWaitLine);
  MoveCursor(kPleaseWaitBox.Bottom(), kPleaseWaitBox.left);
  WriteText(blanks);
  SetColors(kLightGrey + kBlink, kBlack);
  MoveCursor(kPleaseWaitBox.top + 1, kWorkingColumn);
  WriteText(" Working");
  if (MonoScheme()) SetColors(kLightGrey, kLightGrey);
  else SetColors(palette.inkText, palette.paperBackdrop);
  MoveCursor(kLastCellRow, kLastCellColumn);
  WriteText(" ");
}

}  // namespace nuva
