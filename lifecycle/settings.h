// The settings file rwc.cnf and the start-up record rwc.ovl: the item reader,
// the exact line the writer produces, and what the two loads do.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace nuva {

// Where the data files are: the root of drive B when running from drive A, else the current directory.
std::string SettingsFileName();       // "/b/rwc.cnf" or "rwc.cnf"
std::string StartupRecordFileName();  // "/b/rwc.ovl" or "rwc.ovl"

// Fills the five settings codes from the settings file, or with the defaults, and sets
// settingsMissing. Leaves the lenient handler active.
void LoadSettings();

// Rebuilds colorCode and soundCode from the choices and replaces the settings file with the
// one line of five quoted codes. Leaves the fatal handler active.
void SaveSettings();

// Reads the six values of the start-up record (text, text, text, integer, text, integer).
void ReadStartupRecord();

// The numeric value of a code: leading blanks, tabs and LFs skipped, a decimal number with
// optional sign and fraction read as far as it goes, rounded half to even; 0 when the text
// does not begin with a number.
// There is no exponent ("1e3" is 1); a number too large for a double is infinite.
double NumericValueOf(std::string_view text);

// A code's numeric value as a 16-bit choice index. Values beyond the 16-bit range saturate
// at -32768 or 32767, so a hand-edited huge number stays "past the last choice".
std::int16_t ChoiceFromCode(std::string_view text);

// The settings line as written: five quoted codes, commas, CR LF.
std::string SettingsLine();

}  // namespace nuva
