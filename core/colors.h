// The colour numbers of the PC text screen.
#pragma once

#include <cstdint>

namespace nuva {

// The 16 colours of the PC text palette.
enum PcColor : std::int16_t {
  kBlack = 0, kBlue = 1, kGreen = 2, kCyan = 3, kRed = 4, kMagenta = 5, kBrown = 6, kLightGrey = 7,
  kDarkGrey = 8, kLightBlue = 9, kLightGreen = 10, kLightCyan = 11, kLightRed = 12,
  kLightMagenta = 13, kYellow = 14, kBrightWhite = 15,
};
inline constexpr std::int16_t kBlink = 16;  // added to an ink

}  // namespace nuva
