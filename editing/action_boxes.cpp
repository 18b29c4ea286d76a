#include "editing/action_boxes.h"

#include "core/pc_keys.h"
#include "core/state.h"
#include "display/console.h"
#include "display/screens.h"
#include "editing/key_readers.h"
#include "help/help_viewer.h"

namespace nuva {
namespace {

// The boxes test one- and two-character keys apart: only the extended F1 and Shift+Tab,
// and only the plain Tab, Esc and Enter count.
// A click on the box works it as Enter does, whether it brought the focus here or came while
// the box had it.
void RunActionBox(const BoxMap& box, int stop, KeyToken enterToken) {
  keyToken = KeyToken::none;
  DrawActionBox(box, true);
  MarkFocus(box.top + 1, box.labelColumn);
  if (TakePendingClick(stop)) {
    keyToken = enterToken;
    return;
  }
  for (;;) {
    const InputEvent key = WaitKey();
    if (TakeClickToken(key)) {
      if (keyToken == KeyToken::help) return;  // the help viewer has repainted the box in its rest look
      if (clickTarget.stop == stop) {
        keyToken = enterToken;
        return;
      }
      break;  // click: the focus goes to another stop
    }
    if (!key.IsKey()) continue;
    if (key.IsExtended()) {
      if (key.scan == kScanF1) {
        ShowHelp();
        keyToken = KeyToken::help;
        return;  // the help viewer has repainted the box in its rest look
      }
      if (key.scan == kScanShiftTab) {
        keyToken = KeyToken::tabl;
        break;
      }
    } else if (key.code == kTabCode) {
      keyToken = KeyToken::tabr;
      break;
    } else if (key.code == kEscCode) {
      keyToken = KeyToken::esc;
      return;  // the active look stays while the program hands over
    } else if (key.code == kEnterCode) {
      keyToken = enterToken;
      return;
    }
  }
  DrawActionBox(box, false);
}

}  // namespace

void RunSaveBox() { RunActionBox(kSaveBox, kSaveStop, KeyToken::ent); }
void RunCancelBox() { RunActionBox(kCancelBox, kCancelStop, KeyToken::can); }

}  // namespace nuva
