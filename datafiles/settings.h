// The settings file rwc.cnf and the start-up record rwc.ovl: the item reader,
// the exact line the writer produces, and what the two loads do.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "core/state.h"

namespace nuva {

// The codes a missing or short settings file gives: the events in their order (Running 1,
// Walking 2, Cycling 3), Mono, sound on.
inline constexpr std::array<std::string_view, kEventCount> kDefaultEventOrders{"1", "2", "3"};
inline constexpr std::string_view kDefaultColorCode = "3";
inline constexpr std::string_view kDefaultSoundCode = "1";

// Where the data files are: the root of drive B when running from drive A, else the current directory.
std::string SettingsFileName();       // "rwc.cnf", or rwc.cnf on drive B
std::string StartupRecordFileName();  // "rwc.ovl", or rwc.ovl on drive B

// Fills the five settings codes from the settings file, or with the defaults, and sets
// settingsMissing. Leaves the lenient handler active.
void LoadSettings();

// Rebuilds colorCode and soundCode from the choices and replaces the settings file with the
// one line of five quoted codes. Leaves the fatal handler active.
void SaveSettings();

// Reads the six values of the start-up record (text, text, text, integer, text, integer).
void ReadStartupRecord();

// The settings line as written: five quoted codes, commas, CR LF.
std::string SettingsLine();

}  // namespace nuva
