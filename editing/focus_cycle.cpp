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
#include "editing/clicks.h"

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
  ForgetButtons();
  eventColumn = 1;
  colorChoice = ChoiceFromCode(settingsMissing ? kDefaultColorCode : colorCode);
  soundChoice = ChoiceFromCode(settingsMissing ? kDefaultSoundCode : soundCode);
  DrawSetupMarks();
  focusStop = 1;
}

void RunFocusCycle() {
  OpenSetupDialog();
  Click click;  // a click that left a stop for another, which then takes it
  for (;;) {
    MoveCursor(kHintRow, 1);
    SetColors(palette.inkStatus, palette.paperBackdrop);
    switch (focusStop) {
      case 1: WriteText(kEventsHintLine); click = EditEvents(click); break;
      case 2: WriteText(kFieldHintLine); click = EditColor(click); break;
      case 3: WriteText(kFieldHintLine); click = EditSound(click); break;
      case 4: PrintActionHintLine(); click = RunSaveBox(click); break;
      default: PrintActionHintLine(); click = RunCancelBox(click); break;
    }
    if (keyToken == KeyToken::esc || keyToken == KeyToken::can) return;  // nothing is saved
    if (click) {
      focusStop = static_cast<std::int16_t>(click->stop);  // the stop there takes the click
    } else if (keyToken == KeyToken::tabr) {
      if (++focusStop > 5) focusStop = 1;
    } else if (keyToken == KeyToken::tabl) {
      if (--focusStop < 1) focusStop = 5;
    } else if (keyToken == KeyToken::ent) {
      SaveSettings();
      return;
    }
    // help: the same stop is entered afresh, and its hint line replaces the viewer's.
  }
}

}  // namespace nuva
