#include "core/cp437.h"

#include <gtest/gtest.h>

namespace nuva {
namespace {

// Every byte's glyph, written as UTF-8, turns back into that byte: the screen tables are
// written with glyphs and must come out as the bytes the PC showed. (127 is the DEL byte,
// which a table never writes as its glyph.)
TEST(Cp437Test, EveryGlyphTurnsBackIntoItsByte) {
  for (int byte = 1; byte < 256; ++byte) {
    if (byte == 127) continue;
    const std::string glyph = Cp437ToUtf8(static_cast<std::uint8_t>(byte));
    EXPECT_EQ(Utf8ToCp437(glyph), std::string(1, static_cast<char>(byte))) << "byte " << byte << " " << glyph;
  }
}

TEST(Cp437Test, TextKeepsItsAsciiAndMarksWhatCodePage437Lacks) {
  EXPECT_EQ(Utf8ToCp437("╔═╗ Save ▒\t€ ą"), "\xc9\xcd\xbb Save \xb1\t? ?");
  // Beyond the highest glyph (♫, U+266B) and beyond the 16-bit range.
  EXPECT_EQ(Utf8ToCp437("\u266B\u266C中😀"), "\x0e???");
  EXPECT_EQ(Utf8ToCp437(""), "");
}

// The reverse lookup that the key readers use: a glyph's byte, 0 for ASCII and for what no
// byte shows.
TEST(Cp437Test, TheByteOfAGlyph) {
  for (int byte = 1; byte < 256; ++byte) {
    if (byte >= 32 && byte < 128) continue;
    EXPECT_EQ(Cp437ByteOfGlyph(kCp437Glyphs[byte]), byte) << "byte " << byte;
  }
  EXPECT_EQ(Cp437ByteOfGlyph(U'A'), 0);
  EXPECT_EQ(Cp437ByteOfGlyph(U'\u20ac'), 0) << "the euro sign";
  EXPECT_EQ(Cp437ByteOfGlyph(U'\U0001F600'), 0);
}

}  // namespace
}  // namespace nuva
