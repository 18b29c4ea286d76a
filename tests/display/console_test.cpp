#include "display/console.h"

#include "support/test_support.h"

namespace nuva {
namespace {

using test::ProgramTest;

class ConsoleTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    SetScreenSize(80, 25);
  }
};

TEST_F(ConsoleTest, WritingIntoColumn80OfRow25NeverScrolls) {
  SetColors(1, 2);
  MoveCursor(24, 1);
  WriteText("row 24");
  MoveCursor(25, 1);
  WriteText(std::string(80, 'x'));
  EXPECT_EQ(Row(25), std::string(80, 'x'));
  EXPECT_EQ(Row(24, 1, 6), "row 24") << Dump();
  EXPECT_EQ(ConsoleScreen().cursorColumn, 81);  // a wrap is pending
  MoveCursor(3, 4);
  EXPECT_EQ(ConsoleScreen().cursorRow, 3);
  EXPECT_EQ(ConsoleScreen().cursorColumn, 4);
}

TEST_F(ConsoleTest, OneCharacterAtTheLastCellChangesThatCellOnly) {
  const Screen before = OnScreen();
  SetColors(0, 7);
  MoveCursor(25, 80);
  WriteText("*");
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      if (row != 25 || column != 80) {
        ASSERT_EQ(At(row, column), before.At(row, column));
      }
    }
  }
  EXPECT_EQ(At(25, 80), (Cell{'*', 0, 7}));
}

TEST_F(ConsoleTest, LineEndsMoveDownOnRows1To23AndScrollOn24And25) {
  MoveCursor(1, 1);
  WriteLine(std::string(80, 'a'));
  EXPECT_EQ(ConsoleScreen().cursorRow, 2);
  EXPECT_EQ(ConsoleScreen().cursorColumn, 1);
  EXPECT_EQ(Row(2), std::string(80, ' '));

  MoveCursor(23, 5);
  WriteLine("b");
  EXPECT_EQ(ConsoleScreen().cursorRow, 24);
  EXPECT_EQ(Row(1), std::string(80, 'a')) << "nothing scrolled yet";

  MoveCursor(25, 1);
  WriteText("keep");
  SetColors(4, 1);
  MoveCursor(24, 1);
  WriteLine("c");  // on row 24: rows 1 to 24 scroll up, row 25 stays
  EXPECT_EQ(Row(1), std::string(80, ' ')) << Dump();
  EXPECT_EQ(Row(23, 1, 1), "c");
  EXPECT_EQ(At(24, 1), (Cell{' ', 4, 1})) << "the new row takes the current colours";
  EXPECT_EQ(Row(25, 1, 4), "keep");
  EXPECT_EQ(ConsoleScreen().cursorRow, 24);

  MoveCursor(25, 10);
  WriteLine("d");  // on row 25: up to row 24, and the region scrolls
  EXPECT_EQ(ConsoleScreen().cursorRow, 24);
  EXPECT_EQ(Row(25, 1, 4), "keep");
  EXPECT_EQ(Row(25, 10, 10), "d");
}

TEST_F(ConsoleTest, TextThatDoesNotFitStartsOnTheNextRowUnlessAtColumn1) {
  MoveCursor(5, 75);
  WriteText("0123456789");
  EXPECT_EQ(Row(6, 1, 10), "0123456789");
  EXPECT_EQ(Row(5, 75, 80), "      ");
}

TEST_F(ConsoleTest, OmittedRowKeepsTheRowAndEmptyTextChangesNothing) {
  MoveCursor(23, 70);
  WriteText("  ");
  MoveCursor(std::nullopt, 13);
  EXPECT_EQ(ConsoleScreen().cursorRow, 23);
  EXPECT_EQ(ConsoleScreen().cursorColumn, 13);
  const int shows = backend.shows;
  WriteText("");
  EXPECT_EQ(backend.shows, shows);
  EXPECT_EQ(ConsoleScreen().cursorColumn, 13);
}

TEST_F(ConsoleTest, BlinkingInkAndGlyphCodesAreStoredAsGiven) {
  SetColors(23, 0);
  MoveCursor(15, 42);
  WriteText(std::string{"\x11\x18\x19", 3});
  EXPECT_EQ(At(15, 42), (Cell{17, 23, 0}));
  EXPECT_EQ(Row(15, 42, 44), "◄↑↓");
  EXPECT_EQ(ConsoleScreen().cursorColumn, 45);
}

TEST_F(ConsoleTest, SetScreenSizeOnAScreenOfThatSizeKeepsItsContents) {
  MoveCursor(2, 2);
  WriteText("kept");
  SetScreenSize(80, 25);
  EXPECT_EQ(Row(2, 2, 5), "kept");
}

TEST_F(ConsoleTest, CursorFormsAndBell) {
  SetCursor(false);
  EXPECT_FALSE(OnScreen().cursorVisible);
  SetCursor(true, 6, 7);
  EXPECT_TRUE(OnScreen().cursorVisible);
  EXPECT_EQ(OnScreen().firstScanLine, 6);
  EXPECT_EQ(OnScreen().lastScanLine, 7);
  const Screen before = OnScreen();
  RingBell();
  EXPECT_EQ(backend.bells, 1);
  EXPECT_EQ(OnScreen().cells, before.cells);
}

TEST_F(ConsoleTest, PollKeyDeliversKeysInOrderAndNothingWhenNoneWait) {
  EXPECT_EQ(PollKey(), std::nullopt);
  backend.PushKeys({test::kShiftTab, test::kF1});
  EXPECT_EQ(PollKey(), ExtendedKey(kScanShiftTab));
  EXPECT_EQ(PollKey(), ExtendedKey(kScanF1));
  EXPECT_EQ(PollKey(), std::nullopt);
}

TEST_F(ConsoleTest, ATooSmallWindowShowsTheNoticeAndDiscardsKeysUntilItHoldsThePicture) {
  MoveCursor(1, 1);
  WriteText("picture");
  const int shows = backend.shows;
  backend.holdsScreen = false;
  backend.PushKeys({test::kTab, "x"});
  backend.PushEvents({ResizeEvent()});  // a resize, or a return from a stop, still too small
  backend.PushKeys({test::kEnter});
  backend.whenIdle = [this] {
    backend.holdsScreen = true;
    backend.PushEvents({ResizeEvent()});
    backend.PushKeys({"y"});
  };
  EXPECT_EQ(KeyTextOf(WaitKey()), "y") << "the keys pressed behind the notice are discarded";
  EXPECT_EQ(backend.notice, kTooSmallNotice);
  EXPECT_EQ(backend.notices, 2) << "once, and again after the second resize";
  EXPECT_EQ(backend.shows, shows + 1) << "the picture goes out once the window holds it";
  EXPECT_EQ(RowText(backend.screen, 1, 1, 7), "picture");
}

TEST_F(ConsoleTest, APlaceOffTheScreenIsTakenAsTheNearestPlaceOnIt) {
  MoveCursor(26, 0);
  WriteText("a");
  EXPECT_EQ(At(25, 1).ch, 'a');
  MoveCursor(0, 81);
  EXPECT_EQ(ConsoleScreen().cursorRow, 1);
  EXPECT_EQ(ConsoleScreen().cursorColumn, 80);
}

TEST_F(ConsoleTest, ReportTextKeepsTheColoursOfItsCells) {
  SetColors(0, 3);
  MoveCursor(11, 1);
  WriteText("          ");
  MoveCursor(10, 25);
  WriteReportText("\r\nAB");
  EXPECT_EQ(At(11, 1), (Cell{'A', 0, 3}));
  EXPECT_EQ(At(11, 2), (Cell{'B', 0, 3}));
}

}  // namespace
}  // namespace nuva
