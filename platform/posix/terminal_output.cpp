#include "platform/posix/terminal_output.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace nuva {
namespace {

// The ANSI colour number of each PC colour 0 to 7: black, blue, green, cyan, red, magenta,
// brown, light grey.
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr int kSgrInk = 30;
constexpr int kSgrBrightInk = 90;  // PC inks 8 to 15
constexpr int kSgrPaper = 40;
constexpr int kBlinkingInks = 16;  // PC inks 16 to 31 blink (SGR 5)
// The PC's own colours, 0 to 15, as 24-bit values.
constexpr unsigned kPcRgb[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};
// The nearest colour of the 256-colour cube or grey ramp to each PC colour.
constexpr int kPc256[16] = {16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231};

// The decimal digits of a number from 0 to 999 at `to`; returns the end.
constexpr char* PutDigits(char* to, int value) {
  if (value >= 100) *to++ = static_cast<char>('0' + value / 100);
  if (value >= 10) *to++ = static_cast<char>('0' + value / 10 % 10);
  *to++ = static_cast<char>('0' + value % 10);
  return to;
}

constexpr char* PutText(char* to, std::string_view text) { return std::copy(text.begin(), text.end(), to); }

// The decimal digits of a number of at most three digits (a row, a column), or of any other
// as the standard library writes it.
void AppendNumber(std::string& out, int value) {
  if (value < 0 || value > 999) {
    out += std::to_string(value);
    return;
  }
  char digits[3];
  out.append(digits, static_cast<std::size_t>(PutDigits(digits, value) - digits));
}

constexpr char* PutRgb(char* to, std::string_view lead, unsigned rgb) {
  to = PutText(to, lead);
  to = PutDigits(to, static_cast<int>(rgb >> 16));
  *to++ = ';';
  to = PutDigits(to, static_cast<int>((rgb >> 8) & 0xFF));
  *to++ = ';';
  return PutDigits(to, static_cast<int>(rgb & 0xFF));
}

// The parameters that set one PC colour as ink or as paper in one colour mode.
struct SgrParameters {
  char text[16];  // the longest, "38;2;255;255;255"
  std::uint8_t size;
};
constexpr SgrParameters MakeParameters(ColourMode mode, int colour, bool ink) {
  SgrParameters parameters{};
  char* to = parameters.text;
  if (mode == ColourMode::kTrueColour) {
    to = PutRgb(to, ink ? "38;2;" : "48;2;", kPcRgb[colour]);
  } else if (mode == ColourMode::k256) {
    to = PutDigits(PutText(to, ink ? "38;5;" : "48;5;"), kPc256[colour]);
  } else {
    to = PutDigits(to, (ink ? (colour < 8 ? kSgrInk : kSgrBrightInk) : kSgrPaper) + kAnsiColour[colour & 7]);
  }
  parameters.size = static_cast<std::uint8_t>(to - parameters.text);
  return parameters;
}
// Every ink and paper in each colour mode, made when the program is compiled: a 24-bit
// setting written digit by digit took some 250 instructions, and a picture has some 70.
struct ColourParameters {
  std::array<SgrParameters, 16> inks;
  std::array<SgrParameters, 8> papers;
};
constexpr ColourParameters MakeColourParameters(ColourMode mode) {
  ColourParameters table{};
  for (int colour = 0; colour < 16; ++colour) table.inks[colour] = MakeParameters(mode, colour, true);
  for (int colour = 0; colour < 8; ++colour) table.papers[colour] = MakeParameters(mode, colour, false);
  return table;
}
constexpr ColourParameters kColourParameters[] = {MakeColourParameters(ColourMode::kAnsi),
                                                  MakeColourParameters(ColourMode::k256),
                                                  MakeColourParameters(ColourMode::kTrueColour)};

// One complete colour setting, added to `out` in one piece: a whole picture has some 70, and
// each built as a string of its own (on the heap, for the longer 24-bit ones) cost more than
// the cells' glyphs.
void AppendColourSgr(std::string& out, int ink, int paper, ColourMode mode) {
  const ColourParameters& table = kColourParameters[static_cast<int>(mode)];
  const SgrParameters& inkParameters = table.inks[static_cast<std::size_t>(ink & 15)];
  const SgrParameters& paperParameters = table.papers[static_cast<std::size_t>(paper & 7)];
  char sgr[48];  // the longest, 24-bit and blinking, is 39 bytes
  char* to = PutText(sgr, "\033[;");  // the empty first parameter is the reset, 0
  to = PutText(to, {inkParameters.text, inkParameters.size});
  *to++ = ';';
  to = PutText(to, {paperParameters.text, paperParameters.size});
  if (ink >= kBlinkingInks) to = PutText(to, ";5");
  *to++ = 'm';
  out.append(sgr, static_cast<std::size_t>(to - sgr));
}

// The shortest way from the terminal's cursor to (row, column): a line end, a carriage
// return, a relative step within the row, or the absolute position.
std::string CursorMove(const TerminalPicture& from, int row, int column) {
  if (from.row == row && from.column == column) return {};
  std::string best = MoveTo(row, column);
  auto consider = [&best](std::string candidate) {
    if (candidate.size() < best.size()) best = std::move(candidate);
  };
  auto forward = [](int steps) {
    return steps == 1 ? std::string("\033[C") : "\033[" + std::to_string(steps) + "C";
  };
  if (from.row == row && from.column > 0) {
    if (column > from.column) consider(forward(column - from.column));
    else consider(from.column - column == 1 ? std::string("\033[D")
                                            : "\033[" + std::to_string(from.column - column) + "D");
  }
  if (from.row == row) consider(column == 1 ? std::string("\r") : "\r" + forward(column - 1));
  // Row 25 is the last row of the picture: a line end there might scroll a larger window.
  if (from.row == row - 1 && from.row >= 1 && row <= kScreenRows) {
    consider(column == 1 ? std::string("\r\n") : "\r\n" + forward(column - 1));
  }
  return best;
}

// The glyphs of `count` cells in one piece: sent cell by cell, with the checks around each,
// a whole picture took twice as long to encode.
// Room for the longest glyph of each cell is made first (and one byte more), every glyph is
// copied whole with its size byte in one four-byte store, the next glyph going over that
// byte, and the string is cut to what was used.
void AppendGlyphs(std::string& out, const GlyphSet& glyphs, const Cell* cells, int count) {
  static_assert(sizeof(GlyphBytes) == 4);
  const std::size_t at = out.size();
  out.resize(at + static_cast<std::size_t>(count) * sizeof(GlyphBytes::data) + 1);
  char* const start = out.data() + at;
  char* to = start;
  for (int k = 0; k < count; ++k) {
    const GlyphBytes& glyph = glyphs.bytes[cells[k].ch];
    std::memcpy(to, &glyph, sizeof glyph);
    to += glyph.size;
  }
  out.resize(at + static_cast<std::size_t>(to - start));
}

// A cell's ink and paper as one number, compared in one step.
static_assert(offsetof(Cell, paper) == offsetof(Cell, ink) + 1, "ink and paper lie side by side");
std::uint16_t Colours(const Cell& cell) {
  std::uint16_t colours;
  std::memcpy(&colours, &cell.ink, sizeof colours);
  return colours;
}

// The way to the next changed cell, added to `out`: a short run of unchanged cells in the
// present colours and character set is cheaper to send again than to step over. `before` is
// the row as the terminal shows it.
void AppendGapOrMove(std::string& out, const TerminalPicture& shown, const Cell* before, int row, int column,
                     const GlyphSet& glyphs, bool lineDrawing) {
  if (shown.row == row && shown.column == column) return;  // the cell that follows: no way at all
  std::string move = CursorMove(shown, row, column);
  if (shown.row != row || shown.column < 1 || column <= shown.column) {
    out += move;
    return;
  }
  std::size_t again = 0;  // the bytes of the skipped cells sent again
  for (int skipped = shown.column; skipped < column; ++skipped) {
    const Cell& cell = before[skipped - 1];
    again += glyphs.bytes[cell.ch].size;
    if (cell.ink != shown.ink || cell.paper != shown.paper ||
        glyphs.fromLineDrawing[cell.ch] != lineDrawing || again >= move.size()) {
      out += move;
      return;
    }
  }
  AppendGlyphs(out, glyphs, &before[shown.column - 1], column - shown.column);
}

// A row of the terminal right after a clear.
constexpr std::array<Cell, kScreenColumns> kBlankRow = [] {
  std::array<Cell, kScreenColumns> row{};
  row.fill(kBlankCell);
  return row;
}();

// The terminal's state right after a clear in the blank cell's colours, its cells aside.
void ClearState(TerminalState& state) {
  state.known = true;
  state.row = state.column = 1;
  state.ink = kBlankInk;
  state.paper = kBlankPaper;
}

}  // namespace

void ForgetPicture(TerminalPicture& picture) { static_cast<TerminalState&>(picture) = TerminalState{}; }

void ClearPicture(TerminalPicture& picture) {
  ClearState(picture);
  picture.screen.BlankCells();
}

void TakeCells(TerminalPicture& shown, const Screen& wanted) { shown.screen.cells = wanted.cells; }

std::string MoveTo(int row, int column) {
  std::string out = "\033[";
  AppendNumber(out, row);
  if (column != 1) {
    out += ';';
    AppendNumber(out, column);
  }
  out += 'H';
  return out;
}

std::string ColourSgr(int ink, int paper, ColourMode mode) {
  std::string sgr;
  AppendColourSgr(sgr, ink, paper, mode);
  return sgr;
}

void AppendPicture(std::string& out, TerminalPicture& shown, const Screen& wanted, const GlyphSet& glyphs,
                   ColourMode mode, bool mouseReporting, CursorDialect cursor) {
  // A whole picture is drawn over a cleared terminal: every cell that is not blank is sent,
  // and the terminal's cells are then the wanted ones, all at once (TakeCells).
  const bool whole = !shown.known;
  if (whole) {
    out.reserve(out.size() + 8192);  // a whole picture, about 4.5 KB: grown step by step it is copied eight times
    for (int row = 0; row < kTerminalSettingRows; ++row) {
      if (!kTerminalSettings[row].withWholePicture || (row == kMouseRow && !mouseReporting)) continue;
      out += kTerminalSettings[row].set;
    }
    AppendColourSgr(out, kBlankInk, kBlankPaper, mode);
    out += kClearScreen;
    ClearState(shown);
  }
  bool lineDrawing = false;
  for (int row = 1; row <= kScreenRows; ++row) {
    // The row's cells by index: the loop looks at every cell of the screen, twice.
    const auto& wantedRow = wanted.cells[static_cast<std::size_t>(row - 1)];
    const auto& before = whole ? kBlankRow : shown.screen.cells[static_cast<std::size_t>(row - 1)];
    // A row that did not change is passed over whole: a key changes a cell or two, and cell by
    // cell the comparison of the 2000 was nearly all of a key's work.
    if (std::memcmp(wantedRow.data(), before.data(), sizeof wantedRow) == 0) continue;
    for (int column = 1; column <= kScreenColumns;) {
      const Cell& cell = wantedRow[static_cast<std::size_t>(column - 1)];
      if (before[static_cast<std::size_t>(column - 1)] == cell) {
        ++column;
        continue;
      }
      AppendGapOrMove(out, shown, before.data(), row, column, glyphs, lineDrawing);
      if (shown.ink != cell.ink || shown.paper != cell.paper) {
        AppendColourSgr(out, cell.ink, cell.paper, mode);
        shown.ink = cell.ink;
        shown.paper = cell.paper;
      }
      if (glyphs.fromLineDrawing[cell.ch] != lineDrawing) {
        lineDrawing = glyphs.fromLineDrawing[cell.ch];
        out += lineDrawing ? kLineDrawingSet : kAsciiSet;
      }
      // This cell and the changed ones that follow it in the same colours and character set.
      const std::uint16_t colours = Colours(cell);
      int end = column + 1;
      while (end <= kScreenColumns) {
        const Cell& next = wantedRow[static_cast<std::size_t>(end - 1)];
        if (Colours(next) != colours || next == before[static_cast<std::size_t>(end - 1)] ||
            (glyphs.anyFromLineDrawing && glyphs.fromLineDrawing[next.ch] != lineDrawing)) {
          break;
        }
        ++end;
      }
      AppendGlyphs(out, glyphs, &cell, end - column);
      if (!whole) {
        auto& shownRow = shown.screen.cells[static_cast<std::size_t>(row - 1)];
        std::copy(&cell, &cell + (end - column), &shownRow[static_cast<std::size_t>(column - 1)]);
      }
      shown.row = row;
      // In column 80 the cursor stays put (auto-wrap is off); terminals differ, so the column
      // is not counted on there, only the row.
      shown.column = end <= kScreenColumns ? end : -1;
      column = end;
    }
  }
  if (lineDrawing) out += kAsciiSet;

  if (!wanted.cursorVisible) {
    if (shown.cursorVisible != 0) out += kHideCursor;
    shown.cursorVisible = 0;
    if (wanted.focusRow > 0) {  // the hidden cursor goes to the focused item, for screen readers
      out += CursorMove(shown, wanted.focusRow, wanted.focusColumn);
      shown.row = wanted.focusRow;
      shown.column = wanted.focusColumn;
    }
  } else {
    const int column = std::min(wanted.cursorColumn, kScreenColumns);  // a pending wrap shows in 80
    out += CursorMove(shown, wanted.cursorRow, column);
    shown.row = wanted.cursorRow;
    shown.column = column;
    if (!shown.cursorShaped && cursor != CursorDialect::kNone) {
      out += kTerminalSettings[cursor == CursorDialect::kDec ? kDecCursorShapeRow : kLinuxCursorShapeRow].set;
      shown.cursorShaped = true;
    }
    if (shown.cursorVisible != 1) out += kShowCursor;
    shown.cursorVisible = 1;
  }
  shown.screen.cursorRow = wanted.cursorRow;
  shown.screen.cursorColumn = wanted.cursorColumn;
  shown.screen.cursorVisible = wanted.cursorVisible;
  shown.screen.firstScanLine = wanted.firstScanLine;
  shown.screen.lastScanLine = wanted.lastScanLine;
}

std::string EncodePicture(TerminalPicture& shown, const Screen& wanted, const GlyphSet& glyphs,
                          ColourMode mode, bool mouseReporting, CursorDialect cursor) {
  const bool whole = !shown.known;
  std::string out;
  AppendPicture(out, shown, wanted, glyphs, mode, mouseReporting, cursor);
  if (whole) TakeCells(shown, wanted);
  return out;
}

}  // namespace nuva
