#include "editing/choice_fields.h"

#include <cstdint>
#include <span>

#include "core/state.h"
#include "display/console.h"
#include "display/palette.h"
#include "display/screens.h"
#include "editing/keys.h"

namespace nuva {
namespace {

// Where a choice field sits in the dialog; it has one choice for each slot.
struct ChoiceField {
  int row;
  int leftBracket;
  int rightBracket;
  std::span<const int> slots;  // the slot column of choice 1, 2, ...
};

constexpr ChoiceField kColorField{10, 22, 65, kColorSlots};
constexpr ChoiceField kSoundField{12, 22, 43, kSoundSlots};

int Choices(const ChoiceField& field) { return static_cast<int>(field.slots.size()); }

void DrawBrackets(const ChoiceField& field) {
  MoveCursor(field.row, field.leftBracket);
  WriteText("<");
  MoveCursor(field.row, field.rightBracket);
  WriteText(">");
}

// Runs one field over `choice`, wrapping at both ends.
void EditChoice(const ChoiceField& field, std::int16_t& choice) {
  SetHighlightColors();
  DrawBrackets(field);
  for (;;) {
    SetNormalColors();
    const int marked = SlotColumn(field.slots, choice);
    for (const int slot : field.slots) {
      MoveCursor(field.row, slot);
      WriteText(slot == marked ? "*" : " ");
    }
    MoveCursor(field.row, marked);
    SetCursor(true, 6, 7);
    ReadKey();
    // Wider arithmetic, so that a hand-edited extreme value wraps instead of overflowing.
    if (keyToken == kTokenRight) {
      const int next = choice + 1;
      choice = static_cast<std::int16_t>(next > Choices(field) ? 1 : next);
    } else if (keyToken == kTokenLeft) {
      const int next = choice - 1;
      choice = static_cast<std::int16_t>(next < 1 ? Choices(field) : next);
    } else {
      break;
    }
  }
  SetNormalColors();
  DrawBrackets(field);
}

}  // namespace

void EditColor() { EditChoice(kColorField, colorChoice); }
void EditSound() { EditChoice(kSoundField, soundChoice); }

}  // namespace nuva
