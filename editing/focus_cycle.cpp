#include "editing/focus_cycle.h"

#include "core/numbers.h"
#include "core/state.h"
#include "datafiles/settings.h"
#include "display/console.h"
#include "display/palette.h"
#include "display/screens.h"
#include "editing/action_boxes.h"
#include "editing/choice_fields.h"
#include "editing/events.h"
#include "editing/key_readers.h"

namespace nuva {
namespace {

void PrintActionHintLine() {
  WriteText(kActionHintLine);
  WriteText(kEnterMarker);
  SetCursor(false);  // the boxes show no cursor; its position and shape stay as they are
}

}  // namespace

void OpenSetupDialog() {
  DrawSetupDialog();
  // The dialog shows the settings as the file holds them now, so they are loaded again.
  LoadSettings();
  SetNormalColors();
  ForgetClicks();
  eventColumn = 1;
  colorChoice = ChoiceFromCode(settingsMissing ? kDefaultColorCode : colorCode);
  soundChoice = ChoiceFromCode(settingsMissing ? kDefaultSoundCode : soundCode);
  DrawSetupMarks();
  focusStop = 1;
}

void RunFocusCycle() {
  OpenSetupDialog();
  for (;;) {
    MoveCursor(kHintRow, 1);
    SetColors(palette.inkStatus, palette.paperBackdrop);
    switch (focusStop) {
      case 1: WriteText(kEventsHintLine); EditEvents(); break;
      case 2: WriteText(kFieldHintLine); EditColor(); break;
      case 3: WriteText(kFieldHintLine); EditSound(); break;
      case 4: PrintActionHintLine(); RunSaveBox(); break;
      default: PrintActionHintLine(); RunCancelBox(); break;
    }
    if (keyToken == KeyToken::esc || keyToken == KeyToken::can) return;  // nothing is saved
    if (keyToken == KeyToken::tabr) {
      if (++focusStop > 5) focusStop = 1;
    } else if (keyToken == KeyToken::tabl) {
      if (--focusStop < 1) focusStop = 5;
    } else if (keyToken == KeyToken::click) {
      focusStop = static_cast<std::int16_t>(clickTarget.stop);  // the stop there takes the click
      clickPending = true;
    } else if (keyToken == KeyToken::ent) {
      SaveSettings();
      return;
    }
    // help: the same stop is entered afresh, and its hint line replaces the viewer's.
  }
}

}  // namespace nuva
