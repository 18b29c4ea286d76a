// A click is a left press and its release on the same target, on one picture: a press made
// before the help, the notice of a window too small or the report came or went is forgotten.
#include <functional>
#include <vector>

#include "support/dialog_fixture.h"

namespace nuva {
namespace {

using namespace test;

constexpr int kSaveRow = 19, kSaveColumn = 30;  // the label of the Save box

InputEvent LeftPress(int row, int column) { return MouseEvent(MouseButton::kLeft, true, row, column); }
InputEvent LeftRelease(int row, int column) { return MouseEvent(MouseButton::kLeft, false, row, column); }
// An X10 report of a release names no button.
InputEvent ReleaseOfSomeButton(int row, int column) { return MouseEvent(MouseButton::kNone, false, row, column); }

class ClicksTest : public DialogTest {
 protected:
  // Runs the cycle through the steps, each given once the program waits again.
  std::string RunSteps(std::vector<std::function<void()>> steps) {
    steps_ = std::move(steps);
    Next(0);
    return RunCycle({});
  }

 private:
  void Next(std::size_t k) {
    if (k == steps_.size()) return;
    steps_[k]();
    backend.whenIdle = [this, k] { Next(k + 1); };
  }
  std::vector<std::function<void()>> steps_;
};

// The left press on Save, F1, the release in the help, Esc: a right click on Save later,
// whose X10 release names no button, is no click.
TEST_F(ClicksTest, APressBeforeTheHelpIsForgotten) {
  StartWith(kValidSettings);
  const std::string outcome = RunSteps({
      [&] { backend.PushEvents({LeftPress(kSaveRow, kSaveColumn)}); backend.PushKeys({kF1}); },
      [&] { backend.PushEvents({LeftRelease(kSaveRow, kSaveColumn)}); backend.PushKeys({kEsc}); },
      [&] {
        EXPECT_EQ(Row(25, 1, 80), std::string(kEventsHintLine)) << "the help has closed";
        backend.PushEvents({MouseEvent(MouseButton::kRight, true, kSaveRow, kSaveColumn),
                            ReleaseOfSomeButton(kSaveRow, kSaveColumn)});
      },
  });
  EXPECT_EQ(outcome, "waiting");
  EXPECT_EQ(focusStop, 1);
  EXPECT_EQ(ReadFile("rwc.cnf"), kValidSettings) << "nothing is saved";
}

// The same across the notice of a window too small, in its coming and in its going.
TEST_F(ClicksTest, APressBeforeTheNoticeIsForgotten) {
  StartWith(kValidSettings);
  const std::string outcome = RunSteps({
      [&] { backend.PushEvents({LeftPress(kSaveRow, kSaveColumn)}); },
      [&] {
        backend.holdsScreen = false;
        backend.PushEvents({ResizeEvent()});
      },
      [&] {
        EXPECT_EQ(backend.notices, 1) << "the notice stands";
        backend.holdsScreen = true;
        backend.PushEvents({ResizeEvent()});
      },
      [&] { backend.PushEvents({ReleaseOfSomeButton(kSaveRow, kSaveColumn)}); },
  });
  EXPECT_EQ(outcome, "waiting");
  EXPECT_EQ(focusStop, 1);
  EXPECT_EQ(ReadFile("rwc.cnf"), kValidSettings) << "nothing is saved";
}

// A click made wholly on one picture still works, also after the help has come and gone.
TEST_F(ClicksTest, AClickAfterTheHelpStillWorks) {
  StartWith(kValidSettings);
  const std::string outcome = RunSteps({
      [&] { backend.PushKeys({kF1, kEsc}); },
      [&] { backend.PushEvents({LeftPress(kSaveRow, kSaveColumn), ReleaseOfSomeButton(kSaveRow, kSaveColumn)}); },
  });
  EXPECT_EQ(outcome, "end");
  EXPECT_EQ(keyToken, KeyToken::ent);
  EXPECT_EQ(ReadFile("rwc.cnf"), kValidSettings);
}

}  // namespace
}  // namespace nuva
