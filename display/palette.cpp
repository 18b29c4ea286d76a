#include "display/palette.h"

#include "core/state.h"
#include "display/console.h"

namespace nuva {

Palette palette = kMonoScheme.palette;

namespace {

// ResetState gives back the palette of before SelectPalette: Mono's.
[[maybe_unused]] const bool kPaletteResets = AddStateReset([] { palette = kMonoScheme.palette; });

}  // namespace

void SelectPalette() {
  palette = kMonoScheme.palette;
  for (const ColorScheme& scheme : kColorSchemes) {
    if (screenScheme == scheme.code) palette = scheme.palette;
  }
}

bool MonoScheme() { return screenScheme == kMonoScheme.code; }

void SetHighlightColors() {
  if (MonoScheme()) SetColors(kBrightWhite, kLightGrey);
  else SetColors(palette.inkActive, palette.paperDialog);
}

void SetNormalColors() { SetColors(palette.inkText, palette.paperDialog); }

void SetMessageColors(int ink) {
  if (MonoScheme()) SetColors(kLightGrey, kBlack);
  else SetColors(ink, palette.paperMessage);
}

}  // namespace nuva
