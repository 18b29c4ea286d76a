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
Click EditChoice(const FieldMap& field, int stop, std::int16_t& choice, Click click) {
  SetHighlightColors();
  DrawFieldBrackets(field);
  if (click && click->stop == stop) choice = static_cast<std::int16_t>(click->choice);
  for (;;) {
    SetNormalColors();
    const int marked = MarkedSlot(field, choice).mark;
    for (const Slot& slot : field.slots) {
      MoveCursor(field.row, slot.mark);
      WriteText(slot.mark == marked ? "*" : " ");
    }
    MoveCursor(field.row, marked);
    SetCursor(true, kUnderlineFirstScanLine, kUnderlineLastScanLine);
    click = ReadKey();
    // Wider arithmetic, so that a hand-edited extreme value wraps instead of overflowing.
    if (keyToken == KeyToken::rite) {
      const int next = choice + 1;
      choice = static_cast<std::int16_t>(next > field.Choices() ? 1 : next);
    } else if (keyToken == KeyToken::left) {
      const int next = choice - 1;
      choice = static_cast<std::int16_t>(next < 1 ? field.Choices() : next);
    } else if (click && click->stop == stop) {
      choice = static_cast<std::int16_t>(click->choice);
    } else {
      break;
    }
  }
  SetNormalColors();
  DrawFieldBrackets(field);
  return click;
}

}  // namespace

Click EditColor(Click click) { return EditChoice(kColorField, kColorStop, colorChoice, click); }
Click EditSound(Click click) { return EditChoice(kSoundField, kSoundStop, soundChoice, click); }

}  // namespace nuva
