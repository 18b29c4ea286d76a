#include "editing/choice_fields.h"

#include <array>
#include <cstdint>

#include "display/console.h"
#include "display/palette.h"
#include "editing/keys.h"
#include "lifecycle/state.h"

namespace nuva {
namespace {

// Where a choice field sits in the dialog, and how many choices it has.
struct ChoiceField {
  int row;
  int leftBracket;
  int rightBracket;
  std::array<int, 3> slots;  // the slot column of choice 1, 2, 3
  int choices;
};

constexpr ChoiceField kColorField{10, 22, 65, {26, 41, 56}, 3};
constexpr ChoiceField kSoundField{12, 22, 43, {26, 35, 0}, 2};

void DrawBrackets(const ChoiceField& field) {
  MoveCursor(field.row, field.leftBracket);
  WriteText("<");
  MoveCursor(field.row, field.rightBracket);
  WriteText(">");
}

// The slot of a value: its own for 1 to the last choice, the last slot for any other value.
int SlotOf(const ChoiceField& field, int value) {
  return (value >= 1 && value < field.choices) ? field.slots[value - 1] : field.slots[field.choices - 1];
}

// Runs one field over `choice`, wrapping at both ends.
void EditChoice(const ChoiceField& field, std::int16_t& choice) {
  SetHighlightColors();
  DrawBrackets(field);
  for (;;) {
    SetNormalColors();
    const int marked = SlotOf(field, choice);
    for (int k = 0; k < field.choices; ++k) {
      MoveCursor(field.row, field.slots[k]);
      WriteText(field.slots[k] == marked ? "*" : " ");
    }
    MoveCursor(field.row, marked);
    SetCursor(true, 6, 7);
    ReadKey();
    // Wider arithmetic, so that a hand-edited extreme value wraps instead of overflowing.
    if (keyToken == kTokenRight) {
      const int next = choice + 1;
      choice = static_cast<std::int16_t>(next > field.choices ? 1 : next);
    } else if (keyToken == kTokenLeft) {
      const int next = choice - 1;
      choice = static_cast<std::int16_t>(next < 1 ? field.choices : next);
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
