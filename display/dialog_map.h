// The map of the setup screen: where the backdrop's pictures, the dialog with its five stops,
// the shadows, the label and hint rows, the help window, the report and the "Please wait" box
// sit. The drawing, the editors and the hit test of a click all read it, so a moved part of
// the screen is a change here. Rows and columns are the screen's, 1-based.
#pragma once

#include <array>
#include <iterator>
#include <span>
#include <string_view>

#include "core/state.h"

namespace nuva {

// A rectangle of cells: its top left cell and its size.
struct Area {
  int top;
  int left;
  int rows;
  int columns;
  constexpr int Bottom() const { return top + rows - 1; }
};

// --- The backdrop ------------------------------------------------------------------------
// Its top row, blank across the screen: the help label is drawn over its start.
inline constexpr int kTitleRow = 1;
// The picture of the main menu, its shadow to the left and below, and the two notice lines
// under it (43 cells each): all of them lie under the dialog and its shadow.
inline constexpr Area kMenuBox{7, 25, 12, 32};
inline constexpr Area kMenuShadowSide{8, 23, 11, 2};
inline constexpr Area kMenuShadowBottom{19, 23, 1, 32};
inline constexpr int kNoticeRow = 22;  // and the row below it
inline constexpr int kNoticeColumn = 18;

// --- The dialog ----------------------------------------------------------------------------
// Its frame, and its shadow to the right and below; the bottom strip is drawn on from where
// the right strip ends, so it must end on the same row.
inline constexpr Area kDialogFrame{3, 11, 20, 59};
inline constexpr Area kDialogShadowSide{4, 70, 20, 2};
inline constexpr Area kDialogShadowBottom{23, 13, 1, 57};
static_assert(kDialogShadowBottom.top == kDialogShadowSide.Bottom());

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

static_assert(std::size(kEventSlots) == kEventCount, "one slot for each event, in the events' order");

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

// The help label at the top left, and the cells of its "F1-Help" that a click reaches.
inline constexpr std::string_view kHelpLabel = " F1-Help     ";
inline constexpr int kHelpLabelRow = 1;
inline constexpr int kHelpLabelColumn = 1;
inline constexpr int kHelpTargetFirst = 2;
inline constexpr int kHelpTargetLast = 8;

// --- The rest of the screen -------------------------------------------------------------
// The bottom row: the hint line of the focus cycle and of the help window, and its last cell,
// repainted as the program leaves the screen.
inline constexpr int kHintRow = 25;
inline constexpr int kLastCellRow = 25;
inline constexpr int kLastCellColumn = 80;

// The help window over the dialog's upper left: its frame, its shadow to the right and below,
// its text lines and the scroll marker on its bottom edge.
inline constexpr Area kHelpFrame{2, 1, 15, 44};
inline constexpr Area kHelpShadowSide{2, 45, 16, 2};
inline constexpr Area kHelpShadowBottom{17, 3, 1, 44};
static_assert(kHelpShadowBottom.top == kHelpShadowSide.Bottom());
inline constexpr Area kHelpText{3, 3, 12, 40};
inline constexpr int kScrollMarkerColumn = 17;  // on the frame's bottom row

// The "Please wait" box, shown while the main program starts from drive A, and where its
// blinking " Working" goes on the box's middle row.
inline constexpr Area kPleaseWaitBox{14, 20, 3, 41};
inline constexpr int kWorkingColumn = 42;

// Where the fatal handler puts the cursor before the standard error report, which then
// begins on the next row, and where a quiet end leaves it.
inline constexpr int kReportRow = 10;
inline constexpr int kReportColumn = 25;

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
