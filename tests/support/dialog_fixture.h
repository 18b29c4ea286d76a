// A fixture that brings the program up to the focus cycle, as start-up does, and runs
// the cycle on queued keys.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/state.h"
#include "display/palette.h"
#include "display/screens.h"
#include "editing/focus_cycle.h"
#include "datafiles/settings.h"
#include "lifecycle/main.h"
#include "support/test_support.h"

namespace nuva::test {

inline const std::string kValidSettings = "\"1\",\"2\",\"3\",\"1\",\"1\"\r\n";

class DialogTest : public ProgramTest {
 protected:
  // Writes the settings file (none when empty) and runs start-up up to the backdrop.
  void StartWith(const std::string& settings) {
    if (!settings.empty()) WriteFile("rwc.cnf", settings);
    driveLetter = "C";
    ShowStartScreen();
  }

  // Runs the focus cycle on `keys`: "end" when the cycle returned, "waiting" when it was
  // still waiting for a key once they were used up (focusStop tells where).
  std::string RunCycle(const std::vector<std::string>& keys) {
    backend.PushKeys(keys);
    try {
      RunFocusCycle();
      return "end";
    } catch (const TerminalGone&) {
      return "waiting";
    }
  }

  // One stage of a session: keys, then a check made while the program waits for more.
  struct Stage {
    std::vector<std::string> keys;
    std::function<void()> check;
  };

  // Runs one focus cycle through the stages in order, as a user types, looks, and types on.
  // The last stage's check runs when the cycle waits again or has ended.
  std::string RunStages(std::vector<Stage> stages) {
    stages_ = std::move(stages);
    checked_ = 0;
    RunStage(0);
    const std::string outcome = RunCycle({});
    backend.whenIdle = nullptr;
    if (checked_ + 1 < stages_.size()) ADD_FAILURE() << "the cycle ended at stage " << checked_ + 1;
    if (checked_ < stages_.size() && stages_[checked_].check) stages_[checked_].check();
    return outcome;
  }

 private:
  void RunStage(std::size_t k) {
    if (k > 0) {
      if (stages_[k - 1].check) stages_[k - 1].check();
      checked_ = k;
    }
    if (k == stages_.size()) return;
    backend.PushKeys(stages_[k].keys);
    backend.whenIdle = [this, k] { RunStage(k + 1); };
  }

  std::vector<Stage> stages_;
  std::size_t checked_ = 0;  // stages whose check has run
};

}  // namespace nuva::test
