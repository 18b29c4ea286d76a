#include "editing/choice_fields.h"

#include <cstdint>

#include "core/state.h"
#include "display/console.h"
#include "display/palette.h"
#include "display/screens.h"
#include "editing/key_readers.h"

namespace nuva {
namespace {

// Runs one field over `choice`, wrapping at both ends. A click on one of its choices makes
// that choice, whether it brought the focus here or came while the field had it.
void EditChoice(const FieldMap& field, int stop, std::int16_t& choice) {
  SetHighlightColors();
  DrawFieldBrackets(field);
  if (TakePendingClick(stop)) choice = static_cast<std::int16_t>(clickTarget.choice);
  for (;;) {
    SetNormalColors();
    const int marked = MarkedSlot(field, choice).mark;
    for (const Slot& slot : field.slots) {
      MoveCursor(field.row, slot.mark);
      WriteText(slot.mark == marked ? "*" : " ");
    }
    MoveCursor(field.row, marked);
    SetCursor(true, kUnderlineFirstScanLine, kUnderlineLastScanLine);
    ReadKey();
    // Wider arithmetic, so that a hand-edited extreme value wraps instead of overflowing.
    if (keyToken == KeyToken::rite) {
      const int next = choice + 1;
      choice = static_cast<std::int16_t>(next > field.Choices() ? 1 : next);
    } else if (keyToken == KeyToken::left) {
      const int next = choice - 1;
      choice = static_cast<std::int16_t>(next < 1 ? field.Choices() : next);
    } else if (keyToken == KeyToken::click && clickTarget.stop == stop) {
      choice = static_cast<std::int16_t>(clickTarget.choice);
    } else {
      break;
    }
  }
  SetNormalColors();
  DrawFieldBrackets(field);
}

}  // namespace

void EditColor() { EditChoice(kColorField, kColorStop, colorChoice); }
void EditSound() { EditChoice(kSoundField, kSoundStop, soundChoice); }

}  // namespace nuva
