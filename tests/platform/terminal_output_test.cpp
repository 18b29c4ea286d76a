#include "platform/posix/terminal_output.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/readable.h"

namespace nuva {
namespace {

using test::Readable;

Screen Blank() {
  Screen screen;
  screen.cursorVisible = false;
  return screen;
}

void Put(Screen& screen, int row, int column, const std::string& text, int ink = 7, int paper = 0) {
  for (char c : text) {
    screen.At(row, column++) =
        Cell{static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(ink), static_cast<std::uint8_t>(paper)};
  }
}

class EncoderTest : public ::testing::Test {
 protected:
  // The bytes of a change from what the terminal shows now, as a readable text.
  std::string Encode(const Screen& wanted, ColourMode mode = ColourMode::kAnsi) {
    return Readable(EncodePicture(shown, wanted, glyphs, mode));
  }
  GlyphSet glyphs = GlyphSetFor(true);
  TerminalPicture shown = [] {
    TerminalPicture picture;
    ClearPicture(picture);
    picture.cursorVisible = 0;
    return picture;
  }();
};

TEST_F(EncoderTest, APictureOnAnUnknownTerminalIsClearedAndDrawnInOneGo) {
  ForgetPicture(shown);
  Screen wanted = Blank();
  Put(wanted, 1, 1, "ab", 15, 1);
  Put(wanted, 1, 3, "c", 15, 1);  // same colours: no second colour setting
  Put(wanted, 2, 1, "d", 15, 1);
  EXPECT_EQ(Encode(wanted),
            Readable("\033[?7l\033[?1000h\033[?1006h\033[?2004h\033[;37;40m\033[H\033[2J\033[;97;44mabc\r\nd\033[?25l"))
      << "auto-wrap off, mouse reports and bracketed paste on, then the clear";
  EXPECT_EQ(Encode(wanted), "") << "nothing changed, nothing sent";
}

// The first picture's cells can be taken after its write: the bytes are the same, and once
// taken, the next picture sends only what changed.
TEST_F(EncoderTest, AWholePictureCanLeaveItsCellsForAfterTheWrite) {
  Screen wanted = Blank();
  Put(wanted, 3, 5, "abc", 15, 1);
  ForgetPicture(shown);
  const std::string atOnce = EncodePicture(shown, wanted, glyphs, ColourMode::kAnsi);
  TerminalPicture later;
  std::string bytes = "ahead";
  AppendPicture(bytes, later, wanted, glyphs, ColourMode::kAnsi, true, CursorDialect::kDec);
  EXPECT_EQ(Readable(bytes), Readable("ahead" + atOnce));
  TakeCells(later, wanted);
  Put(wanted, 3, 6, "X", 15, 1);
  EXPECT_EQ(Readable(EncodePicture(later, wanted, glyphs, ColourMode::kAnsi)), Readable("\033[2DX"))
      << "one step back from the end of abc";
}

// Where the terminal is not asked for the mouse (inside GNU screen), a whole picture leaves
// mouse reporting alone.
TEST_F(EncoderTest, AWholePictureWithoutTheMouse) {
  ForgetPicture(shown);
  Screen wanted = Blank();
  Put(wanted, 1, 1, "ab", 15, 1);
  EXPECT_EQ(Readable(EncodePicture(shown, wanted, glyphs, ColourMode::kAnsi, false)),
            Readable("\033[?7l\033[?2004h\033[;37;40m\033[H\033[2J\033[;97;44mab\033[?25l"))
      << "bracketed paste stays on";
}

TEST_F(EncoderTest, EveryCellIsSentOnceWithAColourSettingOnlyWhereColoursChange) {
  ForgetPicture(shown);
  Screen wanted = Blank();
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      wanted.At(row, column) = Cell{177, static_cast<std::uint8_t>(row <= 12 ? 3 : 14), 1};
    }
  }
  const std::string bytes = EncodePicture(shown, wanted, glyphs, ColourMode::kAnsi);
  std::size_t shades = 0, sgrs = 0;
  for (std::size_t at = 0; (at = bytes.find("\u2592", at)) != std::string::npos; at += 3) ++shades;
  for (std::size_t at = 0; (at = bytes.find("m", at)) != std::string::npos; ++at) ++sgrs;
  EXPECT_EQ(shades, 2000u);
  EXPECT_EQ(sgrs, 3u) << "the clear's colours, then two: " << Readable(bytes.substr(0, 80));
  EXPECT_EQ(bytes.find("\033[", bytes.find("\033[;36;44m") + 1), bytes.find("\033[;93;44m"))
      << "rows follow by line ends only";
}

// While the cursor is hidden the terminal's cursor stands on the focused item, where screen
// readers and braille displays look; a visible cursor stands where the picture has it.
TEST_F(EncoderTest, AHiddenCursorStandsOnTheFocusedItem) {
  Screen wanted = Blank();
  wanted.cursorVisible = false;
  wanted.cursorRow = 20;
  wanted.cursorColumn = 36;
  wanted.focusRow = 19;
  wanted.focusColumn = 29;
  Put(wanted, 19, 29, "Save", 0, 3);
  EXPECT_EQ(Encode(wanted), Readable("\033[19;29H\033[;30;46mSave\033[4D"));
  EXPECT_EQ(Encode(wanted), "") << "it stands there already";
  wanted.focusRow = 0;  // no item marked: the cursor stays where the last cell left it
  Put(wanted, 3, 1, "x", 0, 3);
  EXPECT_EQ(Encode(wanted), Readable("\033[3Hx"));
}

TEST_F(EncoderTest, CursorMovesAreTheShortestWay) {
  struct Case {
    const char* what;
    int row, column;  // the changed cell
    const char* bytes;
  };
  // The terminal's cursor stands at row 5, column 10 before each case.
  const Case cases[] = {
      {"where the cursor stands", 5, 10, "X"},
      {"the next cell, past a blank: the blank again", 5, 11, " X"},
      {"two cells on", 5, 14, "\\e[4CX"},
      {"further right", 5, 30, "\\e[20CX"},
      {"one step left", 5, 9, "\\e[DX"},
      {"column 1 of the row", 5, 1, "\\x0dX"},
      {"the next row's start", 6, 1, "\\x0d\\x0aX"},
      {"the next row, further on", 6, 4, "\\e[6;4HX"},
      {"another row", 12, 40, "\\e[12;40HX"},
      {"another row's start", 20, 1, "\\e[20HX"},
  };
  for (const Case& c : cases) {
    Screen wanted = Blank();
    shown.screen = wanted;
    shown.row = 5;
    shown.column = 10;
    Put(wanted, c.row, c.column, "X");
    EXPECT_EQ(Encode(wanted), c.bytes) << c.what;
  }
}

TEST_F(EncoderTest, AShortGapInThePresentColoursIsSentAgainRatherThanSteppedOver) {
  Screen wanted = Blank();
  Put(wanted, 3, 1, "ab  cd");
  Encode(wanted);
  Put(wanted, 3, 1, "AB  CD");
  EXPECT_EQ(Encode(wanted), Readable("\rAB  CD")) << "two blanks are cheaper than a step";
  Put(wanted, 3, 1, "x");
  Put(wanted, 3, 40, "y");
  EXPECT_EQ(Encode(wanted), Readable("\rx\033[38Cy"));
  Put(wanted, 4, 1, "p", 7, 0);
  Put(wanted, 4, 2, "q", 4, 0);
  Encode(wanted);
  Put(wanted, 4, 1, "P", 7, 0);
  Put(wanted, 4, 3, "R", 7, 0);
  EXPECT_EQ(Encode(wanted), Readable("\r\033[;37;40mP\033[CR"))
      << "a skipped cell in other colours is stepped over";
}

TEST_F(EncoderTest, ColoursAreOneCompleteSgrFromAReset) {
  struct Colours {
    int ink, paper;
    std::string ansi;
    std::string cube;  // the 256-colour cube's and grey ramp's nearest
    std::string rgb;
  };
  const Colours cases[] = {
      {0, 0, ";30;40", ";38;5;16;48;5;16", ";38;2;0;0;0;48;2;0;0;0"},
      {1, 7, ";34;47", ";38;5;19;48;5;248", ";38;2;0;0;170;48;2;170;170;170"},
      {2, 1, ";32;44", ";38;5;34;48;5;19", ";38;2;0;170;0;48;2;0;0;170"},
      {3, 2, ";36;42", ";38;5;37;48;5;34", ";38;2;0;170;170;48;2;0;170;0"},
      {4, 3, ";31;46", ";38;5;124;48;5;37", ";38;2;170;0;0;48;2;0;170;170"},
      {5, 4, ";35;41", ";38;5;127;48;5;124", ";38;2;170;0;170;48;2;170;0;0"},
      {6, 5, ";33;45", ";38;5;130;48;5;127", ";38;2;170;85;0;48;2;170;0;170"},
      {7, 6, ";37;43", ";38;5;248;48;5;130", ";38;2;170;170;170;48;2;170;85;0"},
      {8, 0, ";90;40", ";38;5;240;48;5;16", ";38;2;85;85;85;48;2;0;0;0"},
      {9, 0, ";94;40", ";38;5;63;48;5;16", ";38;2;85;85;255;48;2;0;0;0"},
      {10, 0, ";92;40", ";38;5;83;48;5;16", ";38;2;85;255;85;48;2;0;0;0"},
      {11, 0, ";96;40", ";38;5;87;48;5;16", ";38;2;85;255;255;48;2;0;0;0"},
      {12, 0, ";91;40", ";38;5;203;48;5;16", ";38;2;255;85;85;48;2;0;0;0"},
      {13, 0, ";95;40", ";38;5;207;48;5;16", ";38;2;255;85;255;48;2;0;0;0"},
      {14, 1, ";93;44", ";38;5;227;48;5;19", ";38;2;255;255;85;48;2;0;0;170"},
      {15, 1, ";97;44", ";38;5;231;48;5;19", ";38;2;255;255;255;48;2;0;0;170"},
      {23, 0, ";37;40;5", ";38;5;248;48;5;16;5", ";38;2;170;170;170;48;2;0;0;0;5"},
      {16, 7, ";30;47;5", ";38;5;16;48;5;248;5", ";38;2;0;0;0;48;2;170;170;170;5"},
      {31, 1, ";97;44;5", ";38;5;231;48;5;19;5", ";38;2;255;255;255;48;2;0;0;170;5"},
  };
  for (const Colours& c : cases) {
    EXPECT_EQ(ColourSgr(c.ink, c.paper, ColourMode::kAnsi), "\033[" + c.ansi + "m") << c.ink << "/" << c.paper;
    EXPECT_EQ(ColourSgr(c.ink, c.paper, ColourMode::k256), "\033[" + c.cube + "m") << c.ink << "/" << c.paper;
    EXPECT_EQ(ColourSgr(c.ink, c.paper, ColourMode::kTrueColour), "\033[" + c.rgb + "m") << c.ink << "/" << c.paper;
  }
  Screen wanted = Blank();
  Put(wanted, 1, 1, "X", 14, 1);
  EXPECT_EQ(Encode(wanted, ColourMode::kTrueColour), Readable("\033[;38;2;255;255;85;48;2;0;0;170mX"));
  Put(wanted, 1, 2, "Y", 6, 7);
  EXPECT_EQ(Encode(wanted, ColourMode::k256), Readable("\033[;38;5;130;48;5;248mY"));
}

TEST_F(EncoderTest, CursorIsHiddenOrAnUnderlineShownWherePlaced) {
  Screen wanted = Blank();
  wanted.cursorVisible = true;
  wanted.cursorRow = 10;
  wanted.cursorColumn = 20;
  EXPECT_EQ(Encode(wanted), Readable("\033[10;20H\033[3 q\033[?25h"));
  wanted.cursorColumn = 21;
  EXPECT_EQ(Encode(wanted), Readable("\033[C"));
  wanted.cursorRow = 25;
  wanted.cursorColumn = 81;  // a wrap is pending: shown in column 80
  EXPECT_EQ(Encode(wanted), Readable("\033[25;80H"));
  EXPECT_EQ(Encode(wanted), "");
  wanted.cursorVisible = false;
  EXPECT_EQ(Encode(wanted), Readable("\033[?25l"));
}

TEST_F(EncoderTest, AfterColumn80OnlyTheRowIsCountedOn) {
  Screen wanted = Blank();
  Put(wanted, 7, 80, "x");
  Put(wanted, 7, 79, "w");
  EXPECT_EQ(Encode(wanted), Readable("\033[7;79Hwx"));
  Put(wanted, 7, 78, "v");
  EXPECT_EQ(Encode(wanted), Readable("\r\033[77Cv")) << "from an unknown column, by the row's start";
}

}  // namespace
}  // namespace nuva
