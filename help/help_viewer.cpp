#include "help/help_viewer.h"

#include <string>

#include "core/cp437.h"
#include "core/pc_keys.h"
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

void DrawHelpWindow() {
  SetCursor(false);
  MoveCursor(kHelpLabelRow, kHelpLabelColumn);
  SetMessageColors(palette.inkTitle);
  WriteText(kHelpLabel);

  MoveCursor(kHintRow, 1);
  SetColors(palette.inkText, palette.paperDialog);
  WriteText(kHelpHintLine);

  SetColors(kBlack, kBlack);
  for (int row = kHelpShadowSide.top; row <= kHelpShadowSide.Bottom(); ++row) {
    MoveCursor(row, kHelpShadowSide.left);
    WriteText(std::string(kHelpShadowSide.columns, ' '));
  }
  MoveCursor(std::nullopt, kHelpShadowBottom.left);  // still on the right strip's last row: the shadow below
  WriteText(std::string(kHelpShadowBottom.columns, ' '));

  SetColors(palette.inkText, palette.paperDialog);
  MoveCursor(kHelpFrame.top, kHelpFrame.left);
  WriteLine(Utf8ToCp437(kTopFrame));
  MoveCursor(kHelpFrame.Bottom(), kHelpFrame.left);
  WriteLine(Utf8ToCp437(kBottomFrame));
  MoveCursor(kHelpFrame.Bottom(), kScrollMarkerColumn);
  WriteText(kScrollMarker);
  const std::string side = Utf8ToCp437(kSideRow);
  for (int row = kHelpFrame.top + 1; row < kHelpFrame.Bottom(); ++row) {
    MoveCursor(row, kHelpFrame.left);
    WriteLine(side);
  }
}

}  // namespace

void ShowHelp() {
  DrawHelpWindow();
  MarkFocus(kHelpText.top, kHelpText.left);  // the hidden cursor on the text, for screen readers
  int top = 1;  // the text's line (1 to 126) on the window's first row
  for (;;) {
    for (int k = 0; k < kHelpWindowLines; ++k) {
      MoveCursor(kHelpText.top + k, kHelpText.left);
      WriteText(HelpText[top + k - 1]);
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
