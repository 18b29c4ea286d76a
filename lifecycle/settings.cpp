#include "lifecycle/settings.h"
#include "lifecycle/state.h"
namespace nuva {
std::string SettingsFileName() { return driveLetter == "A" ? "/b/rwc.cnf" : "rwc.cnf"; }
std::string StartupRecordFileName() { return driveLetter == "A" ? "/b/rwc.ovl" : "rwc.ovl"; }
void LoadSettings() { activeHandler = ErrorHandler::kSettingsOpenError; settingsMissing = "y"; runningOrder="1"; walkingOrder="2"; cyclingOrder="3"; colorCode="3"; soundCode="1"; }
void SaveSettings() { activeHandler = ErrorHandler::kStartupFileError; }
void ReadStartupRecord() {}
double NumericValueOf(std::string_view) { return 0; }
std::int16_t ChoiceFromCode(std::string_view t) { return static_cast<std::int16_t>(NumericValueOf(t)); }
std::string SettingsLine() { return {}; }
}
