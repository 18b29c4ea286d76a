#include "editing/action_boxes.h"

#include "core/pc_keys.h"
#include "core/state.h"
#include "display/console.h"
#include "display/screens.h"
#include "editing/key_readers.h"

namespace nuva {
namespace {

// The boxes test one- and two-character keys apart: only the extended F1 and Shift+Tab,
// and only the plain Tab, Esc and Enter count.
// A click on the box works it as Enter does, whether it brought the focus here or came while
// the box had it.
Click RunActionBox(const BoxMap& box, int stop, KeyToken enterToken, Click click) {
  keyToken = KeyToken::none;
  DrawActionBox(box, true);
  MarkFocus(box.top + 1, box.labelColumn);
  if (click && click->stop == stop) {
    keyToken = enterToken;
    return std::nullopt;
  }
  for (;;) {
    const InputEvent key = WaitKey();
    click.reset();
    if (TakeReaderClick(key, click)) {
      if (!click) return std::nullopt;  // help: the viewer has repainted the box in its rest look
      if (click->stop == stop) {
        keyToken = enterToken;
        return std::nullopt;
      }
      break;  // the focus goes to another stop
    }
    if (TakeLeavingKey(key, KeyForm::kWhole)) {
      // after the help the viewer has repainted the box in its rest look; after Esc the
      // active look stays while the program hands over
      if (keyToken == KeyToken::help || keyToken == KeyToken::esc) return std::nullopt;
      break;
    }
    if (key.IsKey() && !key.IsExtended() && key.code == kEnterCode) {
      keyToken = enterToken;
      return std::nullopt;
    }
  }
  DrawActionBox(box, false);
  return click;
}

}  // namespace

Click RunSaveBox(Click click) { return RunActionBox(kSaveBox, kSaveStop, KeyToken::ent, click); }
Click RunCancelBox(Click click) { return RunActionBox(kCancelBox, kCancelStop, KeyToken::can, click); }

}  // namespace nuva
