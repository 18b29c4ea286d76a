// The colour schemes: eleven named colour slots filled once at start-up, and
// the fixed pairs that some elements use instead.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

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

// A colour scheme: the colour code that selects it, the name the Colour field shows, and the
// values of its slots (in the order of Palette's fields).
struct ColorScheme {
  std::string_view code;
  std::string_view name;
  Palette palette;
};

// The three schemes, in the Colour field's order (colorChoice 1 to 3). Scheme 2 differs from
// Scheme 1 in inkMenuHeading and three papers; under Mono every ink is black, every paper grey.
inline constexpr std::array<ColorScheme, 3> kColorSchemes{{
    {"1", "Scheme 1", {kBlack, kBlue, kCyan, kLightCyan, kLightGrey, kRed, kBrightWhite, kBlue, kCyan, kBlack, kRed}},
    {"2", "Scheme 2", {kBlack, kBlue, kCyan, kLightCyan, kLightGrey, kBlue, kBrightWhite, kRed, kBrown, kBlack, kBlue}},
    {"3", "Mono", {kBlack, kBlack, kBlack, kBlack, kBlack, kBlack, kBlack, kLightGrey, kLightGrey, kLightGrey, kLightGrey}},
}};
// Mono: the palette of every code that selects no other scheme, and the one in force before
// SelectPalette; its code alone passes the Mono test.
inline constexpr const ColorScheme& kMonoScheme = kColorSchemes.back();

// The palette in force for the whole run.
extern Palette palette;

// Fills the palette from screenScheme: the scheme of its code, and Mono for any other code.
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
