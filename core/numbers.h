// The numeric value of a text, as the data files and the dialog read their codes.
#pragma once

#include <cstdint>
#include <string_view>

namespace nuva {

// A decimal number read from the front of a text, rounded half to even. The magnitude is
// exact up to 18 digits; a longer number is `huge`, far outside any 16-bit value, and only
// `approximate` holds it (infinite beyond the range of a double).
struct DecimalNumber {
  bool negative = false;
  bool huge = false;
  std::uint64_t magnitude = 0;
  double approximate = 0;
};

// Leading blanks, tabs and LFs skipped, then decimal notation only: an optional sign, digits,
// an optional point with digits (".6" and "5." count too). There is no exponent, so "1e3"
// reads as 1; whatever follows is ignored. No number at all reads as 0.
DecimalNumber ReadDecimal(std::string_view text);

// Whether the number lies in the 16-bit range, and its value there (only for such numbers).
bool FitsInt16(const DecimalNumber& number);
std::int16_t ToInt16(const DecimalNumber& number);

// A code's numeric value as a 16-bit choice index. Values beyond the 16-bit range saturate
// at -32768 or 32767, so a hand-edited huge number stays "past the last choice".
std::int16_t ChoiceFromCode(std::string_view text);

}  // namespace nuva
