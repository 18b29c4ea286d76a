// A fixture that brings the program up to the focus cycle, as start-up does, and runs
// the cycle on queued keys.
#pragma once

#include <string>
#include <vector>

#include "display/palette.h"
#include "display/screens.h"
#include "editing/focus_cycle.h"
#include "lifecycle/settings.h"
#include "lifecycle/state.h"
#include "support/test_support.h"

namespace nuva::test {

inline const std::string kValidSettings = "\"1\",\"2\",\"3\",\"1\",\"1\"\r\n";

class DialogTest : public ProgramTest {
 protected:
  // Writes the settings file (none when empty) and runs start-up up to the backdrop.
  void StartWith(const std::string& settings) {
    if (!settings.empty()) WriteFile("rwc.cnf", settings);
    driveLetter = "C";
    LoadSettings();
    screenScheme = colorCode.empty() ? " " : colorCode.substr(0, 1);
    SelectPalette();
    DrawBackdrop();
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
};

}  // namespace nuva::test
