#include "core/cp437.h"

#include <algorithm>
#include <array>

namespace nuva {

std::string Cp437ToUtf8(std::uint8_t byte) {
  const char32_t cp = kCp437Glyphs[byte];
  std::string out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

namespace {

constexpr char32_t kLastGlyph = 0x266B;  // the highest code point among the glyphs

// The byte of each code point beyond ASCII that is a glyph, the lower byte where two share
// one, worked out when the program is compiled; 0 for none. A search of the glyph table for
// each character turned at run time (the help's frames) costs far more than the look-up.
constexpr auto kByteOfGlyph = [] {
  std::array<std::uint8_t, kLastGlyph + 1> bytes{};
  for (int b = 255; b >= 1; --b) {
    if (b < 32 || b >= 128) bytes[kCp437Glyphs[b]] = static_cast<std::uint8_t>(b);
  }
  return bytes;
}();
static_assert(*std::max_element(std::begin(kCp437Glyphs), std::end(kCp437Glyphs)) == kLastGlyph);

}  // namespace

std::uint8_t Cp437ByteOfGlyph(char32_t cp) { return cp >= 0x80 && cp <= kLastGlyph ? kByteOfGlyph[cp] : 0; }

std::string Utf8ToCp437(std::string_view utf8) {
  // Never longer than the UTF-8: written in place, then cut to length.
  std::string out(utf8.size(), '\0');
  out.resize(Utf8ToCp437(utf8, out.data()));
  return out;
}

}  // namespace nuva
