#include "display/dialog_map.h"

namespace nuva {
namespace {

struct StopField {
  int stop;
  const FieldMap& field;
};
constexpr StopField kFieldStops[] = {{kEventsStop, kEventsField}, {kColorStop, kColorField}, {kSoundStop, kSoundField}};

struct StopBox {
  int stop;
  const BoxMap& box;
};
constexpr StopBox kBoxStops[] = {{kSaveStop, kSaveBox}, {kCancelStop, kCancelBox}};

}  // namespace

DialogTarget TargetAt(int row, int column) {
  DialogTarget target;
  if (row == kHelpLabelRow && column >= kHelpTargetFirst && column <= kHelpTargetLast) {
    target.help = true;
    return target;
  }
  for (const StopField& entry : kFieldStops) {
    if (row != entry.field.row) continue;
    for (int k = 0; k < entry.field.Choices(); ++k) {
      const Slot& slot = entry.field.slots[k];
      if (column >= slot.first && column <= slot.last) return DialogTarget{entry.stop, k + 1, false};
    }
  }
  for (const StopBox& entry : kBoxStops) {
    const BoxMap& box = entry.box;
    if (row >= box.top && row < box.top + kBoxRows && column >= box.left && column < box.left + kBoxColumns) {
      target.stop = entry.stop;
      return target;
    }
  }
  return target;
}

}  // namespace nuva
