// The bytes that show each code page 437 character on a terminal.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace nuva {

// The bytes of one glyph: UTF-8 needs at most three for code page 437, the other sets one.
struct GlyphBytes {
  char data[3] = {};
  std::uint8_t size = 0;
};

struct GlyphSet {
  std::array<GlyphBytes, 256> bytes;         // what to send for each code page 437 byte
  std::array<bool, 256> fromLineDrawing{};   // ... in the DEC line-drawing set
  bool anyFromLineDrawing = false;           // whether any is
};

// The UTF-8 glyphs where the locale is UTF-8; elsewhere the line-drawing set for the box
// pieces and ASCII look-alikes for the rest, so that the screen stays legible. Both are made
// when the program is compiled.
const GlyphSet& GlyphSetFor(bool utf8);

// Whether the user's locale (LC_ALL, LC_CTYPE, LANG) uses UTF-8. The program's own locale is
// left as it was. A locale that is named but not installed is judged by its name.
bool LocaleIsUtf8();

}  // namespace nuva
