#include "core/numbers.h"

#include <cmath>
#include <cstddef>
#include <limits>

namespace nuva {
namespace {

constexpr std::size_t kExactDigits = 18;   // whole-number digits a 64-bit magnitude holds exactly
constexpr std::size_t kDoubleDigits = 309;  // whole-number digits beyond which a double is infinite

// How many bytes at the start of `text` lie in `low` to `high`. A plain pointer loop, since
// a start-up record may hold megabytes of digits.
std::size_t RunOf(std::string_view text, char low, char high) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p != end && *p >= low && *p <= high) ++p;
  return static_cast<std::size_t>(p - text.data());
}
std::size_t DigitRun(std::string_view text) { return RunOf(text, '0', '9'); }

constexpr std::uint64_t kInt16Max = std::numeric_limits<std::int16_t>::max();
constexpr std::uint64_t kInt16MinMagnitude = kInt16Max + 1;

}  // namespace

DecimalNumber ReadDecimal(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
  DecimalNumber number;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) number.negative = text[i++] == '-';
  std::string_view whole = text.substr(i, DigitRun(text.substr(i)));
  i += whole.size();
  std::string_view fraction;
  if (i < text.size() && text[i] == '.') {
    ++i;
    fraction = text.substr(i, DigitRun(text.substr(i)));
  }
  if (whole.empty() && fraction.empty()) return {};  // no number at all: 0

  whole.remove_prefix(RunOf(whole, '0', '0'));
  if (whole.size() > kExactDigits) {
    number.huge = true;
    if (whole.size() > kDoubleDigits) {
      number.approximate = HUGE_VAL;
    } else {
      for (const char digit : whole) number.approximate = number.approximate * 10 + (digit - '0');
    }
    if (number.negative) number.approximate = -number.approximate;
    return number;
  }
  for (const char digit : whole) {
    number.magnitude = number.magnitude * 10 + static_cast<unsigned>(digit - '0');
  }
  // Half to even: only the first fraction digit and whether anything non-zero follows it count.
  const int firstDigit = fraction.empty() ? 0 : fraction.front() - '0';
  const bool moreAfterHalf =
      fraction.size() > 1 && fraction.substr(1).find_first_not_of('0') != std::string_view::npos;
  if (firstDigit > 5 || (firstDigit == 5 && (moreAfterHalf || number.magnitude % 2 == 1))) {
    ++number.magnitude;
  }
  if (number.magnitude == 0) number.negative = false;
  number.approximate = static_cast<double>(number.magnitude);
  if (number.negative) number.approximate = -number.approximate;
  return number;
}

bool FitsInt16(const DecimalNumber& number) {
  if (number.huge) return false;
  return number.magnitude <= (number.negative ? kInt16MinMagnitude : kInt16Max);
}

std::int16_t ToInt16(const DecimalNumber& number) {
  const auto magnitude = static_cast<std::int32_t>(number.magnitude);
  return static_cast<std::int16_t>(number.negative ? -magnitude : magnitude);
}

std::int16_t ChoiceFromCode(std::string_view text) {
  const DecimalNumber number = ReadDecimal(text);
  if (FitsInt16(number)) return ToInt16(number);
  return number.negative ? std::numeric_limits<std::int16_t>::min()
                         : std::numeric_limits<std::int16_t>::max();
}

}  // namespace nuva
