// The colour schemes: eleven named colour slots filled once at start-up, and
// the fixed pairs that some elements use instead.
#pragma once

#include <cstdint>

#include "core/colors.h"

namespace nuva {

struct Palette {
  std::int16_t inkText;
  std::int16_t inkMenuItem;
  std::int16_t inkTitle;
  std::int16_t inkMenuRule;
  std::int16_t inkStatus;
  std::int16_t inkMenuHeading;
  std::int16_t inkActive;
  std::int16_t paperBackdrop;
  std::int16_t paperDialog;
  std::int16_t paperMessage;
  std::int16_t paperMenuTop;
};

inline constexpr Palette kScheme1Palette{kBlack, kBlue, kCyan, kLightCyan, kLightGrey, kRed,
                                         kBrightWhite, kBlue, kCyan, kBlack, kRed};
inline constexpr Palette kScheme2Palette{kBlack, kBlue, kCyan, kLightCyan, kLightGrey, kBlue,
                                         kBrightWhite, kRed, kBrown, kBlack, kBlue};
inline constexpr Palette kMonoPalette{kBlack, kBlack, kBlack, kBlack, kBlack, kBlack,
                                      kBlack, kLightGrey, kLightGrey, kLightGrey, kLightGrey};

// The palette in force for the whole run.
extern Palette palette;

// Fills the palette from screenScheme: "1" Scheme 1, "2" Scheme 2, anything else Mono.
void SelectPalette();

// The Mono test: only the code "3" selects the Mono pairs (a Mono palette from another code
// keeps its slot colours everywhere).
bool MonoScheme();

// The highlight colours: inkActive on paperDialog, or bright white on grey under Mono.
void SetHighlightColors();
// The normal colours: inkText on paperDialog.
void SetNormalColors();
// The colours of a message drawn over the screen (the events' rule, the help's label):
// `ink` on paperMessage, or grey on black under Mono.
void SetMessageColors(int ink);

}  // namespace nuva
