#include "core/state.h"

namespace nuva {

std::string driveLetter;
std::string screenScheme;
std::vector<std::string> commandTail;
ErrorHandler activeHandler = ErrorHandler::kNone;

std::string runningOrder;
std::string walkingOrder;
std::string cyclingOrder;
std::string colorCode;
std::string soundCode;
bool settingsMissing = false;
StartupRecord startupRecord;

std::int16_t eventColumn = 0;
std::int16_t colorChoice = 0;
std::int16_t soundChoice = 0;
std::int16_t focusStop = 0;
KeyToken keyToken = KeyToken::none;
bool validationFailed = false;

std::array<std::string, kHelpLineSlots + 1> helpLines;
std::array<std::int16_t, 4> orderSeen{};

void ResetState() {
  driveLetter.clear();
  screenScheme.clear();
  commandTail.clear();
  activeHandler = ErrorHandler::kNone;
  runningOrder.clear();
  walkingOrder.clear();
  cyclingOrder.clear();
  colorCode.clear();
  soundCode.clear();
  settingsMissing = false;
  startupRecord = StartupRecord{};
  eventColumn = colorChoice = soundChoice = focusStop = 0;
  keyToken = KeyToken::none;
  validationFailed = false;
  for (auto& line : helpLines) line.clear();
  orderSeen.fill(0);
}

}  // namespace nuva
