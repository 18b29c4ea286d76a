#include "display/dialog_map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cp437.h"
#include "core/state.h"
#include "display/palette.h"
#include "display/screens.h"

namespace nuva {
namespace {

// The hit test: the text that names a choice, a box's whole frame, "F1-Help"; nothing else.
TEST(DialogMapTest, WhatEachCellReaches) {
  struct Case { int row, column; DialogTarget target; const char* what; };
  const DialogTarget nothing{};
  const DialogTarget help{0, 0, true};
  const Case cases[] = {
      {8, 25, {kEventsStop, 1, false}, "the ( of (1) Running"},
      {8, 26, {kEventsStop, 1, false}, "Running's code"},
      {8, 35, {kEventsStop, 1, false}, "the g of Running"},
      {8, 36, nothing, "the blank after Running"},
      {8, 39, {kEventsStop, 2, false}, "( ) Walking"},
      {8, 63, {kEventsStop, 3, false}, "the g of Cycling"},
      {8, 22, nothing, "the bracket"},
      {8, 14, nothing, "the label Events:"},
      {10, 25, {kColorStop, 1, false}, "( ) Scheme 1"},
      {10, 36, {kColorStop, 1, false}, "the 1 of Scheme 1"},
      {10, 40, {kColorStop, 2, false}, "( ) Scheme 2"},
      {10, 62, {kColorStop, 3, false}, "the o of Mono"},
      {10, 63, nothing, "after Mono"},
      {12, 30, {kSoundStop, 1, false}, "the n of On"},
      {12, 31, nothing, "between On and Off"},
      {12, 34, {kSoundStop, 2, false}, "( ) Off"},
      {12, 40, {kSoundStop, 2, false}, "the last f of Off"},
      {18, 26, {kSaveStop, 0, false}, "the Save box's top left corner"},
      {20, 35, {kSaveStop, 0, false}, "its bottom right corner"},
      {19, 30, {kSaveStop, 0, false}, "its label"},
      {19, 36, nothing, "beside the Save box"},
      {17, 30, nothing, "above it"},
      {18, 44, {kCancelStop, 0, false}, "the Cancel box"},
      {20, 53, {kCancelStop, 0, false}, "its bottom right corner"},
      {1, 2, help, "the F of F1-Help"},
      {1, 8, help, "the p of F1-Help"},
      {1, 1, nothing, "the blank before it"},
      {1, 9, nothing, "after it"},
      {9, 30, nothing, "the message row"},
      {25, 1, nothing, "the hint line"},
  };
  for (const Case& c : cases) EXPECT_EQ(TargetAt(c.row, c.column), c.target) << c.what;
}

// The map and the dialog's template agree: each slot's cells hold "( )" round its mark and
// then the choice's name, and the brackets stand where the field's are drawn.
TEST(DialogMapTest, EachSlotNamesItsChoiceInTheTemplate) {
  struct Case { const FieldMap& field; std::vector<std::string> names; const char* what; };
  const Case cases[] = {
      {kEventsField, {std::string(kEvents[0].name), std::string(kEvents[1].name), std::string(kEvents[2].name)}, "Events"},
      {kColorField, {std::string(kColorSchemes[0].name), std::string(kColorSchemes[1].name), std::string(kColorSchemes[2].name)}, "Colour"},
      {kSoundField, {"On", "Off"}, "Sound"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string row = Utf8ToCp437(SetupDialogTemplate[c.field.row - kDialogFrame.top].text);
    const auto cells = [&](int first, int last) { return row.substr(first - kDialogFrame.left, last - first + 1); };
    EXPECT_EQ(cells(c.field.leftBracket, c.field.leftBracket), "<");
    EXPECT_EQ(cells(c.field.rightBracket, c.field.rightBracket), ">");
    ASSERT_EQ(c.field.Choices(), static_cast<int>(c.names.size()));
    for (int k = 0; k < c.field.Choices(); ++k) {
      const Slot& slot = c.field.slots[k];
      EXPECT_EQ(slot.mark, slot.first + 1) << "the mark between the parentheses";
      EXPECT_EQ(cells(slot.first, slot.last), "( ) " + c.names[k]);
    }
  }
}

}  // namespace
}  // namespace nuva
