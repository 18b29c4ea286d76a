#include "help/help_viewer.h"

#include <string>

#include "core/cp437.h"
#include "core/pc_keys.h"
#include "core/state.h"
#include "display/console.h"
#include "display/palette.h"
#include "display/screens.h"
#include "help/help_text.h"

namespace nuva {
namespace {

constexpr std::string_view kHelpHintLine =
    "                                    Esc                                         ";
constexpr std::string_view kTopFrame = "╔══════════════════════════════════════════╗";
constexpr std::string_view kBottomFrame = "╚══════════════════════════════════════════╝";
constexpr std::string_view kSideRow = "║                                          ║";
constexpr std::string_view kScrollMarker = "[ \x18\x19 Scroll ]";  // the up and down arrows

constexpr int kFirstTextRow = 3;

void DrawHelpWindow() {
  SetCursor(false);
  MoveCursor(1, 1);
  SetMessageColors(palette.inkTitle);
  WriteText(kHelpLabel);

  MoveCursor(25, 1);
  SetColors(palette.inkText, palette.paperDialog);
  WriteText(kHelpHintLine);

  SetColors(kBlack, kBlack);
  for (int row = 2; row <= 17; ++row) {
    MoveCursor(row, 45);
    WriteText("  ");
  }
  MoveCursor(std::nullopt, 3);  // still row 17: the shadow below
  WriteText(std::string(44, ' '));

  SetColors(palette.inkText, palette.paperDialog);
  MoveCursor(2, 1);
  WriteLine(Utf8ToCp437(kTopFrame));
  MoveCursor(16, 1);
  WriteLine(Utf8ToCp437(kBottomFrame));
  MoveCursor(16, 17);
  WriteText(kScrollMarker);
  const std::string side = Utf8ToCp437(kSideRow);
  for (int row = 3; row <= 15; ++row) {
    MoveCursor(row, 1);
    WriteLine(side);
  }
}

}  // namespace

void ShowHelp() {
  for (int k = 1; k <= kHelpTextLines; ++k) helpLines[k] = std::string(HelpText[k - 1]);
  DrawHelpWindow();
  MarkFocus(kFirstTextRow, 3);  // the hidden cursor on the text, for screen readers
  int top = 1;
  for (;;) {
    for (int k = 0; k < kHelpWindowLines; ++k) {
      MoveCursor(kFirstTextRow + k, 3);
      WriteText(helpLines[top + k]);
    }
    const InputEvent event = WaitKey();
    std::uint8_t key = static_cast<std::uint8_t>(event.LastCharacter());
    if (event.kind == InputKind::kMouse && event.button == MouseButton::kWheelUp) key = kScanUp;
    if (event.kind == InputKind::kMouse && event.button == MouseButton::kWheelDown) key = kScanDown;
    switch (key) {
      case kScanDown:
        if (top < kHelpLastTop) ++top;
        break;
      case kScanUp:
        if (top > 1) --top;
        break;
      case kEscCode:
        RedrawAfterHelp();
        return;
      default: break;
    }
  }
}

}  // namespace nuva
