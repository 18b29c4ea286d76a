#include "editing/action_boxes.h"

#include <string>

#include "core/cp437.h"
#include "core/state.h"
#include "display/console.h"
#include "display/palette.h"
#include "editing/keys.h"
#include "help/help_viewer.h"

namespace nuva {

const std::array<std::string_view, 3> SaveBoxFrame{
    "┌────────╖",
    "│        ║",
    "╘════════╝",
};
const std::array<std::string_view, 3> CancelBoxFrame{
    "┌────────╖",
    "│        ║",
    "╘════════╝",
};

namespace {

constexpr int kBoxTop = 18;
constexpr int kLabelRow = 19;

struct ActionBox {
  const std::array<std::string_view, 3>& frame;
  int frameColumn;
  std::string_view label;
  int labelColumn;
  std::string_view enterToken;
};

const ActionBox kSaveBox{SaveBoxFrame, 26, "Save", 29, kTokenSave};
const ActionBox kCancelBox{CancelBoxFrame, 44, "Cancel", 46, kTokenCancel};

void PrintFrameRow(const ActionBox& box, int k) {
  MoveCursor(kBoxTop + k, box.frameColumn);
  WriteText(Utf8ToCp437(box.frame[k]));
}

void DrawActiveLook(const ActionBox& box) {
  for (int k = 0; k < 3; ++k) {
    SetHighlightColors();
    PrintFrameRow(box, k);
    if (kBoxTop + k == kLabelRow) {
      MoveCursor(kLabelRow, box.labelColumn);
      WriteText(box.label.substr(0, 1));
      SetNormalColors();
      MoveCursor(kLabelRow, box.labelColumn + 1);
      WriteText(box.label.substr(1));
    }
  }
}

void DrawRestLook(const ActionBox& box) {
  for (int k = 0; k < 3; ++k) {
    SetNormalColors();
    PrintFrameRow(box, k);
    if (kBoxTop + k == kLabelRow) {
      MoveCursor(kLabelRow, box.labelColumn);
      WriteText(box.label);
    }
  }
}

// The boxes test one- and two-character keys apart: only the extended F1 and Shift+Tab,
// and only the plain Tab, Esc and Enter count.
void RunActionBox(const ActionBox& box) {
  keyToken.clear();
  DrawActiveLook(box);
  for (;;) {
    const std::string key = WaitKey();
    if (key.size() > 1) {
      const char scan = key.back();
      if (scan == kF1Scan) {
        ShowHelp();
        keyToken = kTokenHelp;
        return;  // the help viewer has repainted the box in its rest look
      }
      if (scan == kShiftTabScan) {
        keyToken = kTokenTabBackward;
        break;
      }
    } else if (key.size() == 1) {
      if (key[0] == kTabCode) {
        keyToken = kTokenTabForward;
        break;
      }
      if (key[0] == kEscCode) {
        keyToken = kTokenEsc;
        return;  // the active look stays while the program hands over
      }
      if (key[0] == kEnterCode) {
        keyToken = box.enterToken;
        return;
      }
    }
  }
  DrawRestLook(box);
}

}  // namespace

void RunSaveBox() { RunActionBox(kSaveBox); }
void RunCancelBox() { RunActionBox(kCancelBox); }

}  // namespace nuva
