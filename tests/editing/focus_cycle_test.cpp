#include "editing/focus_cycle.h"

#include "editing/key_readers.h"
#include "support/dialog_fixture.h"

namespace nuva {
namespace {

using namespace test;

class FocusCycleTest : public DialogTest {};

TEST_F(FocusCycleTest, TheTypicalRunSavesTheExactLine) {
  StartWith(kValidSettings);
  EXPECT_EQ(RunCycle({kTab, kRight, kRight, kTab, kTab, kEnter}), "end");
  EXPECT_EQ(ReadFile("rwc.cnf"), "\"1\",\"2\",\"3\",\"3\",\"1\"\r\n");
  EXPECT_EQ(activeHandler, ErrorHandler::kStartupFileError) << "a save leaves the fatal handler in force";
  // The Colour asterisk moved from Scheme 1 over Scheme 2 to Mono; the Save box stays active.
  EXPECT_EQ(Row(10, 25, 27), "( )");
  EXPECT_EQ(Row(10, 55, 57), "(*)");
  EXPECT_EQ(At(18, 26), (Cell{0xda, 15, 3})) << Dump();
  EXPECT_EQ(At(19, 29), (Cell{'S', 15, 3}));
  EXPECT_EQ(At(19, 30), (Cell{'a', 0, 3}));
}

// Where each key leads from each stop, with valid event codes.
TEST_F(FocusCycleTest, TransitionsOfEveryStop) {
  struct Case { int stop; std::string key; const char* name; std::string outcome; int next; };
  const Case cases[] = {
      {1, kTab, "Tab", "waiting", 2},   {1, kShiftTab, "Shift+Tab", "waiting", 5},
      {1, kEsc, "Esc", "end", 1},       {1, kF1, "F1", "waiting", 1},
      {1, kEnter, "Enter", "waiting", 1},
      {2, kTab, "Tab", "waiting", 3},   {2, kShiftTab, "Shift+Tab", "waiting", 1},
      {2, kEsc, "Esc", "end", 2},       {2, kF1, "F1", "waiting", 2},
      {2, kEnter, "Enter", "waiting", 2},
      {3, kTab, "Tab", "waiting", 4},   {3, kShiftTab, "Shift+Tab", "waiting", 2},
      {3, kEsc, "Esc", "end", 3},       {3, kF1, "F1", "waiting", 3},
      {3, kEnter, "Enter", "waiting", 3},
      {4, kTab, "Tab", "waiting", 5},   {4, kShiftTab, "Shift+Tab", "waiting", 3},
      {4, kEsc, "Esc", "end", 4},       {4, kF1, "F1", "waiting", 4},
      {4, kEnter, "Enter", "end", 4},
      {5, kTab, "Tab", "waiting", 1},   {5, kShiftTab, "Shift+Tab", "waiting", 4},
      {5, kEsc, "Esc", "end", 5},       {5, kF1, "F1", "waiting", 5},
      {5, kEnter, "Enter", "end", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("stop " + std::to_string(c.stop) + ", key " + c.name);
    ResetState();
    AttachBackend(&backend);
    std::remove("rwc.cnf");
    StartWith(kValidSettings);
    std::vector<std::string> keys(c.stop - 1, kTab);
    keys.push_back(c.key);
    if (c.key == kF1) keys.push_back(kEsc);  // close the help window again
    EXPECT_EQ(RunCycle(keys), c.outcome);
    EXPECT_EQ(focusStop, c.next);
    const bool saved = c.stop == 4 && c.key == kEnter;
    EXPECT_EQ(ReadFile("rwc.cnf"), saved ? "\"1\",\"2\",\"3\",\"1\",\"1\"\r\n" : kValidSettings);
    if (c.outcome == "waiting") {
      const std::string_view hint = c.next == 1 ? kEventsHintLine : c.next <= 3 ? kFieldHintLine : kActionHintLine;
      EXPECT_EQ(Row(25, 1, static_cast<int>(hint.size())), std::string(hint)) << Dump();
    }
  }
}

TEST_F(FocusCycleTest, ActionHintLineEndsWithTheEnterMarkerAndLeavesColumn80) {
  StartWith("\"1\",\"2\",\"3\",\"2\",\"1\"\r\n");
  EXPECT_EQ(RunCycle({kTab, kTab, kTab}), "waiting");
  EXPECT_EQ(Row(25, 1, 69), std::string(kActionHintLine));
  EXPECT_EQ(Row(25, 70, 79), "◄─┘ Enter ");
  for (int column = 1; column <= 79; ++column) {
    EXPECT_EQ(At(25, column).paper, 4) << column;
  }
  EXPECT_EQ(At(25, 70).ink, 7);
  // Column 80 keeps what the field hint line of the Sound stop left there.
  EXPECT_EQ(At(25, 80), (Cell{' ', 7, 4}));
  EXPECT_FALSE(OnScreen().cursorVisible);
}

TEST_F(FocusCycleTest, EscFromEveryStopLeavesTheFileAsItWasAlsoAfterChanges) {
  const std::string odd = "\"1\",\"2\",\"3\",\"2\",\"2\",\"extra\"\r\nsecond line";
  for (int stop = 1; stop <= 5; ++stop) {
    SCOPED_TRACE("Esc at stop " + std::to_string(stop));
    ResetState();
    AttachBackend(&backend);
    WriteFile("rwc.cnf", odd);
    StartWith("");
    std::vector<std::string> keys = {kTab, kRight, kTab, kLeft, kShiftTab, kShiftTab, kDown, kUp};
    for (int k = 1; k < stop; ++k) keys.push_back(kTab);
    keys.push_back(kEsc);
    EXPECT_EQ(RunCycle(keys), "end");
    EXPECT_EQ(focusStop, stop);
    EXPECT_EQ(ReadFile("rwc.cnf"), odd);
  }
}

// The fields know a key by its last character; the boxes test plain and extended keys apart.
TEST_F(FocusCycleTest, KeyAliasesActInTheFieldsAndNotOnTheBoxes) {
  struct Case { int stop; std::string key; const char* name; int next; };
  const Case cases[] = {
      {2, "M", "M (Right)", 2},
      {2, std::string(1, '\x0f'), "Ctrl+O (Shift+Tab)", 1},
      {4, "K", "K", 4}, {4, "M", "M", 4}, {4, std::string(1, '\x0f'), "Ctrl+O", 4},
      {4, kLeft, "Left", 4}, {4, kRight, "Right", 4}, {4, kUp, "Up", 4}, {4, kDown, "Down", 4},
      {5, std::string(1, '\x0f'), "Ctrl+O", 5}, {5, kRight, "Right", 5},
      {3, "k", "k", 3}, {3, "m", "m", 3}, {3, kEnter, "Enter", 3}, {1, kEnter, "Enter", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("stop " + std::to_string(c.stop) + ", key " + c.name);
    ResetState();
    AttachBackend(&backend);
    StartWith("\"1\",\"2\",\"3\",\"2\",\"1\"\r\n");
    std::vector<std::string> keys(c.stop - 1, kTab);
    keys.push_back(c.key);
    EXPECT_EQ(RunCycle(keys), "waiting");
    EXPECT_EQ(focusStop, c.next);
    if (c.key == "M" && c.stop == 2) {
      EXPECT_EQ(colorChoice, 3) << "M acts as Right";
    }
    if (c.stop == 4 || c.stop == 5) {
      EXPECT_EQ(At(18, c.stop == 4 ? 26 : 44).ink, 15) << "box still active";
    }
  }
}

TEST_F(FocusCycleTest, SemicolonOpensTheHelpInTheFieldsOnly) {
  for (int stop = 1; stop <= 5; ++stop) {
    SCOPED_TRACE("\";\" at stop " + std::to_string(stop));
    ResetState();
    AttachBackend(&backend);
    StartWith(kValidSettings);
    std::vector<std::string> keys(stop - 1, kTab);
    keys.push_back(";");
    EXPECT_EQ(RunCycle(keys), "waiting");
    const bool helpOpen = Row(2, 1, 1) == "╔" && Row(25, 37, 39) == "Esc";
    EXPECT_EQ(helpOpen, stop <= 3) << Dump();
  }
}

TEST_F(FocusCycleTest, HelpFromEachStopReturnsToThatStopWithItsHintLine) {
  for (int stop = 1; stop <= 5; ++stop) {
    SCOPED_TRACE("F1 at stop " + std::to_string(stop));
    ResetState();
    AttachBackend(&backend);
    StartWith("\"1\",\"2\",\" \",\"1\",\"1\"\r\n");
    std::vector<std::string> keys;
    if (stop == 1) keys = {kRight, kRight, kDown, kTab};  // Cycling "1": message 2 on row 9
    for (int k = 1; k < stop; ++k) keys.push_back(kTab);
    keys.push_back(kF1);
    keys.push_back(kEsc);
    EXPECT_EQ(RunCycle(keys), "waiting");
    EXPECT_EQ(focusStop, stop);
    const std::string_view hint = stop == 1 ? kEventsHintLine : stop <= 3 ? kFieldHintLine : kActionHintLine;
    EXPECT_EQ(Row(25, 1, static_cast<int>(hint.size())), std::string(hint));
    EXPECT_EQ(At(25, 1), (Cell{' ', 7, 1}));
    if (stop == 1) {
      EXPECT_EQ(eventColumn, 1) << "Running is active again";
      EXPECT_EQ(OnScreen().cursorColumn, 26);
      EXPECT_EQ(Row(9, 25, 55), std::string(31, ' ')) << "the message is gone";
      EXPECT_EQ(At(8, 22), (Cell{'<', 15, 3})) << "the brackets are highlighted again";
    }
    if (stop >= 4) {
      EXPECT_EQ(At(19, stop == 4 ? 29 : 46).ink, 15) << "the box is active again";
    }
  }
}

}  // namespace
}  // namespace nuva
