#include "core/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/test_support.h"

namespace nuva {
namespace {

using namespace test;

TEST(NumericValueTest, ReadsDecimalNotationAsFarAsItGoesRoundedHalfToEven) {
  struct Case {
    std::string text;
    double value;
    std::int16_t choice;
  };
  const double kInfinity = HUGE_VAL;
  const Case cases[] = {
      {"3", 3, 3},
      {" 2", 2, 2},
      {"\t\n7", 7, 7},
      {"\n\t 4x", 4, 4},
      {"2.5", 2, 2},
      {"3.5", 4, 4},
      {"0.5", 0, 0},
      {"1.5", 2, 2},
      {"2.500", 2, 2},
      {"2.5000001", 3, 3},
      {"2.49", 2, 2},
      {"2.51", 3, 3},
      {"-1", -1, -1},
      {"+2", 2, 2},
      {"-0.5", 0, 0},
      {"-1.5", -2, -2},
      {".6", 1, 1},
      {"5.", 5, 5},
      {"x", 0, 0},
      {"", 0, 0},
      {"-", 0, 0},
      {"- 1", 0, 0},
      {"12abc", 12, 12},
      {"1 2", 1, 1},
      {"1e3", 1, 1},
      {"1e999", 1, 1},
      {"00000000000000000000000000003", 3, 3},
      {"32767", 32767, 32767},
      {"32767.5", 32768, 32767},
      {"32768", 32768, 32767},
      {"-32768", -32768, -32768},
      {"-32769", -32769, -32768},
      {"12345678901234567890", 12345678901234567890.0, 32767},
      {std::string(400, '9'), kInfinity, 32767},
      {"-" + std::string(400, '9') + ".5", -kInfinity, -32768},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + Shown(c.text) + "\"");
    EXPECT_DOUBLE_EQ(ReadDecimal(c.text).approximate, c.value);
    EXPECT_EQ(ChoiceFromCode(c.text), c.choice);
  }
}

}  // namespace
}  // namespace nuva
