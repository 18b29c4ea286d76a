#include "editing/key_readers.h"

#include "core/state.h"
#include "display/console.h"
#include "help/help_viewer.h"

namespace nuva {

DialogTarget clickTarget;
bool clickPending = false;

namespace {

// The target under the left button while it is down.
DialogTarget pressedOn;
bool leftDown = false;

}  // namespace

bool TakeFieldKey(char last) {
  switch (static_cast<std::uint8_t>(last)) {
    case kScanF1:
      ShowHelp();
      keyToken = KeyToken::help;
      return true;
    case kScanLeft: keyToken = KeyToken::left; return true;
    case kScanRight: keyToken = KeyToken::rite; return true;
    case kTabCode: keyToken = KeyToken::tabr; return true;
    case kScanShiftTab: keyToken = KeyToken::tabl; return true;
    case kEscCode: keyToken = KeyToken::esc; return true;
    default: return false;
  }
}

void ReadKey() {
  keyToken = KeyToken::none;
  for (;;) {
    const InputEvent event = WaitKey();
    if (TakeClickToken(event) || TakeFieldKey(event.LastCharacter())) return;
    // any other key is discarded without a sign
  }
}

bool TakeClick(const InputEvent& event) {
  if (event.kind != InputKind::kMouse) return false;
  if (event.button == MouseButton::kLeft && event.pressed) {
    pressedOn = TargetAt(event.row, event.column);
    leftDown = true;
    return false;
  }
  // A release that names no button is the left one's when it is down.
  const bool leftUp = !event.pressed && (event.button == MouseButton::kLeft || event.button == MouseButton::kNone);
  if (!leftUp || !leftDown) return false;  // other buttons and the wheel are not heard here
  leftDown = false;
  if (!pressedOn.Reaches() || TargetAt(event.row, event.column) != pressedOn) return false;
  clickTarget = pressedOn;
  return true;
}

bool TakeClickToken(const InputEvent& event) {
  if (!TakeClick(event)) return false;
  if (clickTarget.help) {
    ShowHelp();
    keyToken = KeyToken::help;
  } else {
    keyToken = KeyToken::click;
  }
  return true;
}

bool TakePendingClick(int stop) {
  if (!clickPending || clickTarget.stop != stop) return false;
  clickPending = false;
  return true;
}

void ForgetClicks() {
  leftDown = false;
  clickPending = false;
  clickTarget = DialogTarget{};
}

}  // namespace nuva
