#include "editing/action_boxes.h"

#include "core/pc_keys.h"
#include "core/state.h"
#include "display/console.h"
#include "display/screens.h"
#include "help/help_viewer.h"

namespace nuva {
namespace {

// The boxes test one- and two-character keys apart: only the extended F1 and Shift+Tab,
// and only the plain Tab, Esc and Enter count.
void RunActionBox(const BoxMap& box, KeyToken enterToken) {
  keyToken = KeyToken::none;
  DrawActionBox(box, true);
  for (;;) {
    const InputEvent key = WaitKey();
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

void RunSaveBox() { RunActionBox(kSaveBox, KeyToken::ent); }
void RunCancelBox() { RunActionBox(kCancelBox, KeyToken::can); }

}  // namespace nuva
