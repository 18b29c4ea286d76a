#include "editing/clicks.h"

#include "core/state.h"
#include "display/console.h"

namespace nuva {
namespace {

bool leftDown = false;
DialogTarget pressedOn;              // the target under the left button while it is down
unsigned replacementsAtPress = 0;    // the console's count of pictures replaced, at the press

// ResetState lets go of the buttons: a new run starts with no press under way.
[[maybe_unused]] const bool kClicksResets = AddStateReset([] {
  leftDown = false;
  pressedOn = DialogTarget{};
  replacementsAtPress = 0;
});

}  // namespace

Click TakeClick(const InputEvent& event) {
  if (event.kind != InputKind::kMouse) return std::nullopt;
  if (leftDown && PicturesReplaced() != replacementsAtPress) leftDown = false;  // its picture is gone
  if (event.button == MouseButton::kLeft && event.pressed) {
    pressedOn = TargetAt(event.row, event.column);
    leftDown = true;
    replacementsAtPress = PicturesReplaced();
    return std::nullopt;
  }
  const bool leftUp = !event.pressed && (event.button == MouseButton::kLeft || event.button == MouseButton::kNone);
  if (!leftUp || !leftDown) return std::nullopt;
  leftDown = false;
  if (!pressedOn.Reaches() || TargetAt(event.row, event.column) != pressedOn) return std::nullopt;
  return pressedOn;
}

void ForgetButtons() { leftDown = false; }

}  // namespace nuva
