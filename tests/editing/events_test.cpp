#include "editing/events.h"

#include <set>

#include "editing/key_readers.h"
#include "support/dialog_fixture.h"

namespace nuva {
namespace {

using namespace test;

class EventsTest : public DialogTest {};

// The message a set of codes should get, worked out from the rules as a user reads them.
std::string_view ExpectedMessage(const std::string codes[3]) {
  std::multiset<std::string> numbered;
  for (int k = 0; k < 3; ++k)
    if (codes[k] != " ") numbered.insert(codes[k]);
  if (!numbered.count("1")) return kMessageNoNumberOne;
  for (const std::string& code : numbered)
    if (numbered.count(code) > 1) return kMessageDuplicate;
  if (numbered.count("3") && !numbered.count("2")) return kMessageNotConsecutive;
  return "";
}

TEST_F(EventsTest, ValidationAcceptsExactlyTheFifteenSetsAndNamesTheFirstBrokenRule) {
  StartWith(kValidSettings);
  RunCycle({});  // the dialog is open, the Events field waits
  const std::string values[] = {" ", "1", "2", "3"};
  int accepted = 0;
  for (const auto& r : values) {
    for (const auto& w : values) {
      for (const auto& c : values) {
        const std::string codes[3] = {r, w, c};
        SCOPED_TRACE("codes \"" + r + "\", \"" + w + "\", \"" + c + "\"");
        runningOrder = r;
        walkingOrder = w;
        cyclingOrder = c;
        MoveCursor(9, 25);
        SetColors(0, 3);
        WriteText(std::string(31, ' '));
        const int bells = backend.bells;
        ValidateEvents();
        const std::string_view expected = ExpectedMessage(codes);
        if (expected.empty()) {
          ++accepted;
          EXPECT_FALSE(validationFailed);
          EXPECT_EQ(backend.bells, bells);
          EXPECT_EQ(Row(9, 25, 55), std::string(31, ' '));
        } else {
          EXPECT_TRUE(validationFailed);
          EXPECT_EQ(backend.bells, bells + 1);
          EXPECT_EQ(Row(9, 25, 55), std::string(expected));
          EXPECT_EQ(At(9, 25), (Cell{static_cast<std::uint8_t>(expected[0]), 7, 0}));
          EXPECT_FALSE(OnScreen().cursorVisible);
        }
        EXPECT_EQ(runningOrder + walkingOrder + cyclingOrder, r + w + c) << "validation changes no code";
      }
    }
  }
  EXPECT_EQ(accepted, 15);
}

TEST_F(EventsTest, UpAndDownStepTheActiveCodeRoundTheRing) {
  StartWith("\" \",\"3\",\"1\",\"1\",\"1\"\r\n");
  // Running: Up on blank 3; Walking: Down on 3 blank; Cycling: Up on 1 blank, then Down twice.
  RunCycle({kUp, kRight, kDown, kRight, kUp, kDown, kDown, "P", "H", "h", "p"});
  EXPECT_EQ(runningOrder, "3");
  EXPECT_EQ(walkingOrder, " ");
  EXPECT_EQ(cyclingOrder, "2");
  EXPECT_EQ(Row(8, 25, 27), "(3)");
  EXPECT_EQ(Row(8, 39, 41), "( )");
  EXPECT_EQ(Row(8, 53, 55), "(2)");
  EXPECT_EQ(At(8, 54), (Cell{'2', 0, 3}));
  EXPECT_EQ(eventColumn, 3);
  EXPECT_TRUE(OnScreen().cursorVisible);
  EXPECT_EQ(OnScreen().cursorColumn, 54);
}

TEST_F(EventsTest, LeftAndRightWrapAndARejectedTabKeepsTheActiveEvent) {
  StartWith("\"1\",\"1\",\" \",\"1\",\"1\"\r\n");
  RunStages({
      {{kLeft}, [&] { EXPECT_EQ(eventColumn, 3); }},
      {{kRight}, [&] { EXPECT_EQ(eventColumn, 1); }},
      {{kRight, kTab}, [&] {
         EXPECT_EQ(focusStop, 1);
         EXPECT_EQ(Row(9, 25, 55), std::string(kMessageDuplicate));
         EXPECT_EQ(OnScreen().cursorColumn, 40) << "the cursor is back on Walking";
       }},
      {{kRight}, [&] {
         EXPECT_EQ(eventColumn, 3) << "Right moves on from Walking";
         EXPECT_EQ(OnScreen().cursorColumn, 54);
         EXPECT_TRUE(OnScreen().cursorVisible);
       }},
  });
}

TEST_F(EventsTest, APassingTabClearsTheMessageAndRestsTheBrackets) {
  StartWith("\"1\",\"1\",\" \",\"2\",\"1\"\r\n");
  RunStages({
      {{kTab}, [&] {
         EXPECT_EQ(Row(9, 25, 55), std::string(kMessageDuplicate));
         EXPECT_EQ(At(8, 22), (Cell{'<', 15, 6}));
       }},
      {{kRight, kDown, kShiftTab}, nullptr},  // Walking becomes "2": accepted, on to Cancel
  });
  EXPECT_EQ(focusStop, 5);
  EXPECT_EQ(Row(9, 25, 55), std::string(31, ' '));
  EXPECT_EQ(At(9, 25), (Cell{' ', 0, 6}));
  EXPECT_EQ(At(8, 22), (Cell{'<', 0, 6}));
  EXPECT_EQ(At(8, 66), (Cell{'>', 0, 6}));
}

TEST_F(EventsTest, EscWithRejectedCodesLeavesAtOnceKeepingHighlightAndMessage) {
  StartWith("\"1\",\" \",\"3\",\"3\",\"1\"\r\n");
  EXPECT_EQ(RunStages({{{kTab}, [&] { EXPECT_EQ(backend.bells, 1); }}, {{kEsc}, nullptr}}), "end");
  EXPECT_EQ(backend.bells, 1) << "no new validation";
  EXPECT_EQ(Row(9, 25, 55), std::string(kMessageNotConsecutive));
  EXPECT_EQ(At(9, 27), (Cell{'N', 7, 0})) << "light grey on black under Mono too";
  EXPECT_EQ(At(8, 22), (Cell{'<', 15, 7})) << "Mono highlight";
  EXPECT_EQ(ReadFile("rwc.cnf"), "\"1\",\" \",\"3\",\"3\",\"1\"\r\n");
}

TEST_F(EventsTest, F1WithRejectedCodesShowsHelpThenTheFieldAfresh) {
  StartWith("\" \",\" \",\" \",\"1\",\"1\"\r\n");
  RunStages({
      {{kTab}, [&] { EXPECT_EQ(Row(9, 25, 55), std::string(kMessageNoNumberOne)); }},
      {{kRight, kF1, kEsc}, [&] {
         EXPECT_EQ(focusStop, 1);
         EXPECT_EQ(eventColumn, 1);
         EXPECT_EQ(Row(9, 25, 55), std::string(31, ' '));
       }},
      {{kTab}, [&] {
         EXPECT_EQ(Row(9, 25, 55), std::string(kMessageNoNumberOne));
         EXPECT_EQ(focusStop, 1);
       }},
  });
}

// Codes that only a hand-edited file can hold.
TEST_F(EventsTest, OddCodesNeverLeaveTheRingByMoreThanOneStepAndNeverCrashValidation) {
  struct Case { std::string code; std::string up; std::string down; };
  const Case cases[] = {
      {"", "3", "1"},  {"0", "3", "1"},  {"4", "3", " "},   {"-1", "3", "1"},
      {"99999", "3", " "}, {"2.5", "1", "3"}, {"x", "3", "1"}, {"-99999999999", "3", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("code \"" + c.code + "\"");
    EXPECT_EQ(StepEventCode(c.code, -1), c.up);
    EXPECT_EQ(StepEventCode(c.code, +1), c.down);
    for (int place = 0; place < 3; ++place) {
      runningOrder = place == 0 ? c.code : "1";
      walkingOrder = place == 1 ? c.code : "2";
      cyclingOrder = place == 2 ? c.code : " ";
      ValidateEvents();
      EXPECT_EQ(validationFailed, place == 0) << "only the missing 1 is refused: the odd code has no place to fill";
    }
  }
  // An odd code is recorded nowhere, so it neither fills nor breaks the places 1 to 3.
  runningOrder = "1"; walkingOrder = "2"; cyclingOrder = "99999";
  ValidateEvents();
  EXPECT_FALSE(validationFailed);
  runningOrder = "1"; walkingOrder = "3"; cyclingOrder = "4";
  ValidateEvents();
  EXPECT_TRUE(validationFailed) << "3 without 2 is still not consecutive";
}

}  // namespace
}  // namespace nuva
