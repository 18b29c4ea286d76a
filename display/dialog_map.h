// The map of the setup dialog: where each of its five stops sits on the screen. The drawing,
// the editors and the hit test of a click all read it, so a moved field is a change here.
// Rows and columns are the screen's, 1-based.
#pragma once

#include <array>
#include <span>
#include <string_view>

namespace nuva {

// One choice of a field: the cell its mark goes into (an event's code, a choice's asterisk),
// and the cells of the text that names it ("( ) Running"), which a click reaches.
struct Slot {
  int mark;
  int first;
  int last;
};

// A field of the dialog: its row, the brackets that show it is active, and its choices.
struct FieldMap {
  int row;
  int leftBracket;
  int rightBracket;
  std::span<const Slot> slots;  // choice 1, 2, ...
  int Choices() const { return static_cast<int>(slots.size()); }
};

inline constexpr Slot kEventSlots[] = {{26, 25, 35}, {40, 39, 49}, {54, 53, 63}};  // Running, Walking, Cycling
inline constexpr Slot kColorSlots[] = {{26, 25, 36}, {41, 40, 51}, {56, 55, 62}};  // Scheme 1, Scheme 2, Mono
inline constexpr Slot kSoundSlots[] = {{26, 25, 30}, {35, 34, 40}};                // On, Off

inline constexpr FieldMap kEventsField{8, 22, 66, kEventSlots};
inline constexpr FieldMap kColorField{10, 22, 65, kColorSlots};
inline constexpr FieldMap kSoundField{12, 22, 43, kSoundSlots};

// Where the Events field says which rule its numbers break: row 9 from column 25, 31 cells.
inline constexpr int kMessageRow = 9;
inline constexpr int kMessageColumn = 25;
inline constexpr int kMessageWidth = 31;

// An action box: its frame's top left cell and its label, printed over the frame's middle row.
struct BoxMap {
  int top;
  int left;
  int labelColumn;
  std::string_view label;
};

inline constexpr int kBoxRows = 3;
inline constexpr int kBoxColumns = 10;
inline constexpr BoxMap kSaveBox{18, 26, 29, "Save"};
inline constexpr BoxMap kCancelBox{18, 44, 46, "Cancel"};

// The frame of both boxes, in UTF-8 glyphs, drawn as code page 437.
inline constexpr std::array<std::string_view, kBoxRows> ActionBoxFrame{
    "┌────────╖",
    "│        ║",
    "╘════════╝",
};

// The help label on row 1, and the cells of its "F1-Help" that a click reaches.
inline constexpr std::string_view kHelpLabel = " F1-Help     ";
inline constexpr int kHelpLabelRow = 1;
inline constexpr int kHelpTargetFirst = 2;
inline constexpr int kHelpTargetLast = 8;

// The five stops of the focus cycle, in their order.
inline constexpr int kEventsStop = 1;
inline constexpr int kColorStop = 2;
inline constexpr int kSoundStop = 3;
inline constexpr int kSaveStop = 4;
inline constexpr int kCancelStop = 5;

// What a click on a cell reaches: a stop and, in a field, one of its choices; or the help
// label; or nothing (stop 0, no help).
struct DialogTarget {
  int stop = 0;
  int choice = 0;   // in a field: 1 to the field's last choice
  bool help = false;
  bool Reaches() const { return stop != 0 || help; }
  bool operator==(const DialogTarget&) const = default;
};

// The hit test of a click: the text that names a choice, a box's whole frame, "F1-Help".
DialogTarget TargetAt(int row, int column);

// The slot that marks `value`: its own for 1 to the last choice, the last slot for any other
// value, so a mark always sits in one of the field's slots.
inline const Slot& MarkedSlot(const FieldMap& field, int value) {
  return value >= 1 && value < field.Choices() ? field.slots[value - 1] : field.slots.back();
}

}  // namespace nuva
