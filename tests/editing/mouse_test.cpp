// The mouse through the focus cycle: a click reaches what the keys reach, by the same rules.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "datafiles/settings.h"
#include "editing/key_readers.h"
#include "help/help_text.h"
#include "support/dialog_fixture.h"

namespace nuva {
namespace {

using namespace test;

// The names in the test's working folder, in order.
std::vector<std::string> NamesInFolder() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(".")) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<InputEvent> Click(int row, int column) {
  return {MouseEvent(MouseButton::kLeft, true, row, column), MouseEvent(MouseButton::kLeft, false, row, column)};
}

class MouseTest : public DialogTest {
 protected:
  // Queues events (clicks and keys in the order given) and runs the cycle on them.
  std::string RunEvents(const std::vector<std::vector<InputEvent>>& steps) {
    for (const auto& step : steps) backend.PushEvents(step);
    return RunCycle({});
  }
  static std::vector<InputEvent> Key(const std::string& text) { return {KeyOfText(text)}; }
};

TEST_F(MouseTest, AClickOnAnEventMakesItTheActiveOne) {
  StartWith(kValidSettings);
  EXPECT_EQ(RunEvents({Click(8, 45)}), "waiting");
  EXPECT_EQ(focusStop, 1);
  EXPECT_EQ(eventColumn, 2);
  EXPECT_EQ(OnScreen().cursorRow, 8);
  EXPECT_EQ(OnScreen().cursorColumn, 40) << "the cursor on Walking's code";
}

TEST_F(MouseTest, AClickOnAChoiceBringsTheFocusAndMakesTheChoice) {
  struct Case { const char* what; std::vector<std::vector<InputEvent>> steps; int stop; int color, sound; };
  const Case cases[] = {
      {"Mono from Events", {Click(10, 60)}, 2, 3, 1},
      {"Scheme 2 from Events, then Scheme 1 within Colour", {Click(10, 44), Click(10, 25)}, 2, 1, 1},
      {"Off from Events", {Click(12, 38)}, 3, 1, 2},
      {"Off from Colour", {Key(kTab), Click(12, 34)}, 3, 1, 2},
      {"Scheme 2 from the Cancel box", {Key(kShiftTab), Click(10, 51)}, 2, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetState();
    AttachBackend(&backend);
    StartWith(kValidSettings);
    EXPECT_EQ(RunEvents(c.steps), "waiting");
    EXPECT_EQ(focusStop, c.stop);
    EXPECT_EQ(colorChoice, c.color);
    EXPECT_EQ(soundChoice, c.sound);
    const FieldMap& field = c.stop == 2 ? kColorField : kSoundField;
    const int chosen = c.stop == 2 ? c.color : c.sound;
    EXPECT_EQ(At(field.row, field.leftBracket).ink, 15) << "the field is active\n" << Dump();
    EXPECT_EQ(At(field.row, field.slots[chosen - 1].mark).ch, '*');
    EXPECT_EQ(OnScreen().cursorColumn, field.slots[chosen - 1].mark);
    EXPECT_EQ(Row(25, 1, 80), std::string(kFieldHintLine));
  }
}

TEST_F(MouseTest, SaveAndCancelByClick) {
  StartWith(kValidSettings);
  EXPECT_EQ(RunEvents({Click(10, 60), Click(20, 35)}), "end");
  EXPECT_EQ(keyToken, KeyToken::ent);
  EXPECT_EQ(ReadFile("rwc.cnf"), "\"1\",\"2\",\"3\",\"3\",\"1\"\r\n");
  EXPECT_EQ(At(18, 26), (Cell{0xda, 15, 3})) << "the Save box is active as the program hands over";

  ResetState();
  AttachBackend(&backend);
  WriteFile("rwc.cnf", kValidSettings);
  StartWith(kValidSettings);
  EXPECT_EQ(RunEvents({Click(10, 60), Click(18, 44)}), "end");
  EXPECT_EQ(keyToken, KeyToken::can);
  EXPECT_EQ(ReadFile("rwc.cnf"), kValidSettings) << "nothing is saved";
}

TEST_F(MouseTest, LeavingTheEventsByAClickObeysTheRuleOfTab) {
  // A second line, which a save would not write back: the file's bytes show whether it was saved.
  const std::string settings = "\"1\",\"1\",\"3\",\"1\",\"1\"\r\nkept\r\n";
  StartWith(settings);
  const int bells = backend.bells;
  EXPECT_EQ(RunEvents({Click(19, 30), Click(10, 60), Click(8, 60)}), "waiting");
  EXPECT_EQ(backend.bells, bells + 2) << "both clicks away are refused with the bell";
  EXPECT_EQ(focusStop, 1) << "the focus stays";
  EXPECT_EQ(Row(9, 25, 55), " Cannot have duplicate numbers ");
  EXPECT_EQ(eventColumn, 3) << "moving between events is always allowed";
  EXPECT_EQ(colorChoice, 1) << "the refused click made no choice";
  EXPECT_EQ(ReadFile("rwc.cnf"), settings) << "nothing was saved";
  // Nor begun: a save writes a temporary file beside the settings (".rwc.cnf." and a suffix,
  // on either system) before it takes the old one's place.
  EXPECT_EQ(NamesInFolder(), std::vector<std::string>{"rwc.cnf"});
}

TEST_F(MouseTest, TheHelpLabelOpensTheHelpAndTheWheelScrollsIt) {
  StartWith(kValidSettings);
  const std::vector<InputEvent> wheelDown{MouseEvent(MouseButton::kWheelDown, true, 5, 5)};
  const std::vector<InputEvent> wheelUp{MouseEvent(MouseButton::kWheelUp, true, 5, 5)};
  std::string firstLine, scrolled, back;
  backend.PushEvents(Click(1, 4));
  backend.whenIdle = [&] {
    firstLine = Row(3, 3, 42);
    backend.PushEvents(wheelDown);
    backend.PushEvents(wheelDown);
    backend.whenIdle = [&] {
      scrolled = Row(3, 3, 42);
      backend.PushEvents(wheelUp);
      backend.whenIdle = [&] {
        back = Row(3, 3, 42);
        EXPECT_FALSE(OnScreen().cursorVisible);
        EXPECT_EQ(OnScreen().focusRow, 3) << "the hidden cursor on the help's first text line";
        EXPECT_EQ(OnScreen().focusColumn, 3);
        backend.PushEvents(Click(1, 4));  // a click inside the help does nothing
        backend.PushKeys({kEsc});
      };
    };
  };
  EXPECT_EQ(RunCycle({}), "waiting");
  EXPECT_EQ(firstLine, HelpText[0]);
  EXPECT_EQ(scrolled, HelpText[2]);
  EXPECT_EQ(back, HelpText[1]);
  EXPECT_EQ(focusStop, 1) << "Esc closed the help; the Events stop is entered afresh";
  EXPECT_EQ(Row(25, 1, 80), std::string(kEventsHintLine));
}

TEST_F(MouseTest, WhatIsNoClickDoesNothing) {
  const std::vector<std::vector<InputEvent>> cases[] = {
      {{MouseEvent(MouseButton::kLeft, true, 10, 60), MouseEvent(MouseButton::kLeft, false, 12, 38)}},  // press and release apart
      {{MouseEvent(MouseButton::kRight, true, 20, 30), MouseEvent(MouseButton::kRight, false, 20, 30)}},
      {{MouseEvent(MouseButton::kMiddle, true, 20, 30), MouseEvent(MouseButton::kNone, false, 20, 30)}},
      {{MouseEvent(MouseButton::kWheelDown, true, 10, 60)}},
      {{MouseEvent(MouseButton::kLeft, false, 20, 30)}},  // a release with no press
      {Click(5, 30), Click(1, 1), Click(25, 40)},          // cells that reach nothing
  };
  StartWith(kValidSettings);
  ASSERT_EQ(RunEvents({}), "waiting");
  const Screen opened = OnScreen();
  for (const auto& steps : cases) {
    ResetState();
    AttachBackend(&backend);
    StartWith(kValidSettings);
    EXPECT_EQ(RunEvents(steps), "waiting");
    EXPECT_EQ(focusStop, 1);
    EXPECT_EQ(colorChoice, 1);
    EXPECT_TRUE(OnScreen().cells == opened.cells) << "the screen as the dialog opened\n" << Dump();
  }
}

TEST_F(MouseTest, OnABoxTheHiddenCursorStandsOnItsLabel) {
  StartWith(kValidSettings);
  EXPECT_EQ(RunCycle({kTab, kTab, kTab, kTab}), "waiting");
  EXPECT_EQ(focusStop, 5);
  EXPECT_FALSE(OnScreen().cursorVisible);
  EXPECT_EQ(OnScreen().focusRow, 19);
  EXPECT_EQ(OnScreen().focusColumn, 46) << "the C of Cancel";
  EXPECT_EQ(RunCycle({kTab}), "waiting");
  EXPECT_TRUE(OnScreen().cursorVisible);
  EXPECT_EQ(OnScreen().focusRow, 0) << "a visible cursor needs no mark";
}

}  // namespace
}  // namespace nuva
