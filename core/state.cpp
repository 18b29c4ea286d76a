#include "core/state.h"

#include <cstdlib>

namespace nuva {

std::string driveLetter;
std::string screenScheme;
ErrorHandler activeHandler = ErrorHandler::kNone;

std::string runningOrder;
std::string walkingOrder;
std::string cyclingOrder;
std::string colorCode;
std::string soundCode;
bool settingsMissing = false;
StartupRecord startupRecord;

const std::array<Event, kEventCount> kEvents{{
    {"Running", runningOrder},
    {"Walking", walkingOrder},
    {"Cycling", cyclingOrder},
}};

const Event& EventAt(int column) { return kEvents[column == 1 ? 0 : column == 2 ? 1 : 2]; }

std::int16_t eventColumn = 0;
std::int16_t colorChoice = 0;
std::int16_t soundChoice = 0;
std::int16_t focusStop = 0;
KeyToken keyToken = KeyToken::none;
bool validationFailed = false;

namespace {

// The resets handed over by the floors above: a plain table, filled before main runs, so it
// needs no construction of its own that could come too late.
constexpr int kMostStateResets = 8;
StateReset stateResets[kMostStateResets] = {};
int stateResetCount = 0;

}  // namespace

bool AddStateReset(StateReset reset) {
  if (stateResetCount == kMostStateResets) std::abort();  // a reset left out would go unseen: make room
  stateResets[stateResetCount++] = reset;
  return true;
}

void ResetState() {
  driveLetter.clear();
  screenScheme.clear();
  activeHandler = ErrorHandler::kNone;
  for (const Event& event : kEvents) event.code.clear();
  colorCode.clear();
  soundCode.clear();
  settingsMissing = false;
  startupRecord = StartupRecord{};
  eventColumn = colorChoice = soundChoice = focusStop = 0;
  keyToken = KeyToken::none;
  validationFailed = false;
  for (int k = 0; k < stateResetCount; ++k) stateResets[k]();
}

}  // namespace nuva
