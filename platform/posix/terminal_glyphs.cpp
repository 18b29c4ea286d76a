#include "platform/posix/terminal_glyphs.h"

#include <langinfo.h>

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cstdlib>
#include <string_view>

#include "core/cp437.h"

namespace nuva {
namespace {

// Where the locale's character set is not UTF-8: box pieces and shades come from the DEC
// line-drawing set (the double lines drawn single), a few signs too.
struct LineDrawing {
  std::uint8_t cp437;
  char dec;
};
constexpr LineDrawing kLineDrawing[] = {
    {179, 'x'}, {180, 'u'}, {181, 'u'}, {182, 'u'}, {183, 'k'}, {184, 'k'}, {185, 'u'},
    {186, 'x'}, {187, 'k'}, {188, 'j'}, {189, 'j'}, {190, 'j'}, {191, 'k'}, {192, 'm'},
    {193, 'v'}, {194, 'w'}, {195, 't'}, {196, 'q'}, {197, 'n'}, {198, 't'}, {199, 't'},
    {200, 'm'}, {201, 'l'}, {202, 'v'}, {203, 'w'}, {204, 't'}, {205, 'q'}, {206, 'n'},
    {207, 'v'}, {208, 'v'}, {209, 'w'}, {210, 'w'}, {211, 'm'}, {212, 'm'}, {213, 'l'},
    {214, 'l'}, {215, 'n'}, {216, 'n'}, {217, 'j'}, {218, 'l'},
    {176, 'a'}, {177, 'a'}, {178, 'a'},  // shades: the checkerboard
    {4, '`'},   {7, '~'},   {249, '~'}, {250, '~'},  // diamond, bullets
    {156, '}'}, {227, '{'}, {241, 'g'}, {242, 'z'}, {243, 'y'}, {248, 'f'},  // £ π ± ≥ ≤ °
};
// Everything else: an ASCII look-alike. Codes 0 to 31 (smileys, card suits, arrows) ...
constexpr std::string_view kAsciiControlRange = " oo*****#o#*****><|!PS_|^v><L-^v";
// ... and 127 to 255 (accented letters, Greek, signs; the box pieces are drawn as above).
constexpr std::string_view kAsciiHighRange =
    "^"
    "CueaaaaceeeiiiAA" "EaAooouuyOUcLYPf" "aiounNao?--%%!<>" "###|++++++|+++++"
    "++++-++++++++=++" "+++++++++++#####" "aBGpSsutFOOd8oen" "=+><()/~o..vn2# ";
static_assert(kAsciiControlRange.size() == 32 && kAsciiHighRange.size() == 129);

bool NamesUtf8(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  return name.find("utf-8") != std::string::npos || name.find("utf8") != std::string::npos;
}

constexpr GlyphBytes OneByte(char c) {
  GlyphBytes glyph{};
  glyph.data[0] = c;
  glyph.size = 1;
  return glyph;
}

constexpr GlyphSet MakeGlyphSet(bool utf8) {
  GlyphSet set{};
  for (int byte = 0; byte < 256; ++byte) {
    GlyphBytes& bytes = set.bytes[static_cast<std::size_t>(byte)];
    if (utf8) {
      // Encoded here from the code point, as Cp437ToUtf8 does: all three bytes fit, the
      // glyphs lying below U+10000.
      const char32_t cp = kCp437Glyphs[byte];
      if (cp < 0x80) {
        bytes.data[0] = static_cast<char>(cp);
        bytes.size = 1;
      } else if (cp < 0x800) {
        bytes.data[0] = static_cast<char>(0xC0 | (cp >> 6));
        bytes.data[1] = static_cast<char>(0x80 | (cp & 0x3F));
        bytes.size = 2;
      } else {
        bytes.data[0] = static_cast<char>(0xE0 | (cp >> 12));
        bytes.data[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        bytes.data[2] = static_cast<char>(0x80 | (cp & 0x3F));
        bytes.size = 3;
      }
    } else if (byte < 32) {
      bytes = OneByte(kAsciiControlRange[static_cast<std::size_t>(byte)]);
    } else if (byte < 127) {
      bytes = OneByte(static_cast<char>(byte));
    } else {
      bytes = OneByte(kAsciiHighRange[static_cast<std::size_t>(byte - 127)]);
    }
  }
  if (!utf8) {
    for (const LineDrawing& entry : kLineDrawing) {
      set.bytes[entry.cp437] = OneByte(entry.dec);
      set.fromLineDrawing[entry.cp437] = true;
    }
    set.anyFromLineDrawing = true;
  }
  return set;
}
constexpr GlyphSet kUtf8Glyphs = MakeGlyphSet(true);
constexpr GlyphSet kOtherGlyphs = MakeGlyphSet(false);

}  // namespace

const GlyphSet& GlyphSetFor(bool utf8) { return utf8 ? kUtf8Glyphs : kOtherGlyphs; }

namespace {

// The locale the environment names for characters: the first of LC_ALL, LC_CTYPE and LANG
// that is set and not empty, as setlocale takes them; "C" when none is.
std::string EnvironmentLocale() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value && *value) return value;
  }
  return "C";
}

}  // namespace

bool LocaleIsUtf8() {
  const std::string name = EnvironmentLocale();
  // A name that says UTF-8 is a UTF-8 locale, installed or not, and C and POSIX are not:
  // then the answer needs no loading of the locale, which would cost more than the rest of
  // the start together. Other names (an alias such as "en_US") are looked up.
  if (NamesUtf8(name) || name == "C" || name == "POSIX") return NamesUtf8(name);
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  const std::string previous = current ? current : "C";
  bool utf8 = NamesUtf8(name);  // a locale that is named but not installed
  if (std::setlocale(LC_CTYPE, "")) utf8 = NamesUtf8(nl_langinfo(CODESET));
  std::setlocale(LC_CTYPE, previous.c_str());
  return utf8;
}

}  // namespace nuva
