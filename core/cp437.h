// Code page 437: the byte set of the screen, and its Unicode glyphs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace nuva {

// The Unicode code point of each code page 437 byte, the control-range glyphs included
// (0 is shown as a blank).
extern const char32_t kCp437Glyphs[256];

// The glyph of one byte, as UTF-8.
std::string Cp437ToUtf8(std::uint8_t byte);

// The byte whose glyph is the code point `cp` beyond ASCII (a byte of the control range or
// one from 128 up), or 0 when no byte shows it.
std::uint8_t Cp437ByteOfGlyph(char32_t cp);

// Turns UTF-8 text into code page 437 bytes, so that screen tables can be written with
// their glyphs. A character with no code page 437 byte becomes "?".
std::string Utf8ToCp437(std::string_view utf8);

}  // namespace nuva
