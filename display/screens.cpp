#include "display/screens.h"

#include <string>

#include "core/cp437.h"
#include "core/state.h"
#include "display/console.h"
#include "display/palette.h"

namespace nuva {

const std::array<ScreenRow, 20> SetupDialogTemplate{{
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

const std::array<ScreenRow, 12> BackdropMenuTemplate{{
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
  SetScreenSize(80, 25);
  PaintShade(1, 25);  // row 25 too: filled to column 80 with no line end, so nothing scrolls

  SetColors(palette.inkTitle, palette.paperBackdrop);
  MoveCursor(1, 1);
  WriteLine(std::string(80, ' '));

  for (int row = 8; row <= 18; ++row) {
    SetShadowColors();
    MoveCursor(row, 23);
    WriteLine("  ");
  }
  MoveCursor(19, 23);
  WriteLine(std::string(32, ' '));

  int row = kMenuTop;
  for (const ScreenRow& menuRow : BackdropMenuTemplate) {
    SetStyleColors(menuRow.style);
    MoveCursor(row++, kMenuLeft);
    WriteLine(Utf8ToCp437(menuRow.text));
  }

  SetColors(palette.inkStatus, palette.paperBackdrop);
  MoveCursor(22, 18);
  WriteLine(kNoticeLines[0]);
  MoveCursor(23, 18);
  WriteLine(kNoticeLines[1]);
}

void DrawSetupDialog() {
  MoveCursor(1, 1);
  SetColors(palette.inkStatus, palette.paperBackdrop);
  WriteText(kHelpLabel);

  SetShadowColors();
  for (int row = 4; row <= 23; ++row) {
    MoveCursor(row, 70);
    WriteText("  ");
  }
  MoveCursor(std::nullopt, 13);  // still row 23: the shadow's bottom strip
  WriteLine(std::string(57, ' '));

  int row = kDialogTop;
  for (const ScreenRow& dialogRow : SetupDialogTemplate) {
    SetNormalColors();  // style "a": the dialog's only style
    MoveCursor(row++, kDialogLeft);
    WriteText(Utf8ToCp437(dialogRow.text));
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
    WriteText(Utf8ToCp437(ActionBoxFrame[k]));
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
  const std::string* codes[] = {&runningOrder, &walkingOrder, &cyclingOrder};
  for (int event = 0; event < kEventsField.Choices(); ++event) {
    MoveCursor(kEventsField.row, kEventsField.slots[event].mark);
    WriteText(EventCodeCell(*codes[event]));
  }
}

void RedrawAfterHelp() {
  PaintShade(2, 24);
  DrawSetupDialog();
  DrawSetupMarks();
}

}  // namespace nuva
