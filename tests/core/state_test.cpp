#include "core/state.h"

#include <gtest/gtest.h>

#include "display/console.h"
#include "display/palette.h"
#include "display/screens.h"
#include "editing/clicks.h"
#include "support/test_support.h"

namespace nuva {
namespace {

using namespace test;

class StateTest : public ProgramTest {};

// One reset puts back what a run leaves, on every floor: a second run in the same process
// starts as the first did.
TEST_F(StateTest, ResetStatePutsBackThePaletteTheConsoleAndTheButtons) {
  screenScheme = "1";
  SelectPalette();
  DrawBackdrop();
  SetColors(kBrightWhite, kRed);
  MoveCursor(9, 30);
  SetCursor(false);
  EXPECT_FALSE(TakeClick(MouseEvent(MouseButton::kLeft, true, 19, 30))) << "a press on the Save box, not yet released";
  ASSERT_EQ(At(2, 1).paper, kBlue) << "the run drew in Scheme 1";
  ASSERT_TRUE(backend.started);
  backend.started = false;

  ResetState();
  EXPECT_FALSE(TakeClick(MouseEvent(MouseButton::kLeft, false, 19, 30))) << "the last run's press is no half of a click";
  EXPECT_TRUE(screenScheme.empty());
  EXPECT_EQ(palette.paperBackdrop, kMonoScheme.palette.paperBackdrop) << "the palette before any scheme is chosen: Mono's";
  EXPECT_EQ(palette.inkActive, kMonoScheme.palette.inkActive);
  EXPECT_EQ(palette.paperDialog, kMonoScheme.palette.paperDialog);

  // The console as attached: not yet taken over, so the report goes out as plain text at the
  // top left, and the first drawing takes the screen over again.
  WriteReportText("R");
  EXPECT_EQ(backend.plainText, "R") << "a console still taken over would have drawn the report instead";
  SetScreenSize(kScreenColumns, kScreenRows);
  EXPECT_TRUE(backend.started) << "the next run takes the screen over again";
  WriteText("x");
  EXPECT_EQ(At(1, 1), (Cell{'x', kLightGrey, kBlack})) << "the console's own colours, grey on black, at the top left";
  EXPECT_EQ(OnScreen().cursorColumn, 2) << "the cursor started from the top left, not from row 9";
  EXPECT_TRUE(OnScreen().cursorVisible) << "the cursor as the console starts";
}

}  // namespace
}  // namespace nuva
