#include "display/palette.h"

#include "core/state.h"
#include "display/console.h"

namespace nuva {

Palette palette = kMonoPalette;

void SelectPalette() {
  if (screenScheme == "1") palette = kScheme1Palette;
  else if (screenScheme == "2") palette = kScheme2Palette;
  else palette = kMonoPalette;
}

bool MonoScheme() { return screenScheme == "3"; }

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
