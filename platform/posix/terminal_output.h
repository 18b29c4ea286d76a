// The output encoder: the bytes that turn what a terminal shows into the wanted picture.
// A pure function of the two pictures, so every byte can be tested without a terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/backend.h"
#include "platform/posix/terminal_glyphs.h"

namespace nuva {

/* === What the program sets on the terminal, and what gives it back === */
// Each thing the program changes on the terminal, with the sequence that undoes it. The
// picture encoder sends the set column; every restoring sequence (each end, each signal, a
// stop) sends the undo column of the rows in force, from the last row to the first, so what
// was set last is undone first: the mouse and the paste marks go before anything else, as
// the shell would take their reports for typing.
struct TerminalSetting {
  std::string_view set;
  std::string_view undo;
  bool withWholePicture;  // set with every whole picture (the others as the picture needs them)
};
// The rows, in the order the table holds them.
enum TerminalSettingRow {
  kCursorHiddenRow,       // the dialog hides the cursor on the boxes and in the help
  kDecCursorShapeRow,     // DECSCUSR: the PC's blinking underline; given back as the terminal had it
  kLinuxCursorShapeRow,   // the Linux console's own: its underline; given back as its default
  kAutoWrapRow,           // off, so that column 80 never scrolls
  kColoursRow,            // set by the picture cell by cell; the terminal's default colours after
  kCharacterSetRow,       // the line-drawing set, where the glyphs need it
  kMouseRow,              // presses and releases (no motion), in the SGR encoding
  kPasteRow,              // bracketed paste: pasted text comes marked, and is dropped whole
  kTerminalSettingRows
};
inline constexpr TerminalSetting kTerminalSettings[kTerminalSettingRows] = {
    {"\033[?25l", "\033[?25h", false},
    {"\033[3 q", "\033[0 q", false},  // the undo's digit is the style the terminal had
    {"\033[?2c", "\033[?0c", false},
    {"\033[?7l", "\033[?7h", true},
    {"", "\033[0m", false},
    {"\033(0", "\033(B", false},
    {"\033[?1000h\033[?1006h", "\033[?1006l\033[?1000l", true},
    {"\033[?2004h", "\033[?2004l", true},
};
// Where the style goes in the undo of DECSCUSR: ESC [ style SP q.
inline constexpr std::size_t kCursorStyleDigit = 2;

// How the cursor's shape is set and given back.
enum class CursorDialect {
  kNone,          // not at all: nothing is known that would give the terminal's own back
  kDec,           // DECSCUSR, CSI Ps SP q
  kLinuxConsole,  // CSI ? Ps c
};

inline constexpr std::string_view kHideCursor = kTerminalSettings[kCursorHiddenRow].set;
inline constexpr std::string_view kShowCursor = kTerminalSettings[kCursorHiddenRow].undo;
inline constexpr std::string_view kResetColours = kTerminalSettings[kColoursRow].undo;
inline constexpr std::string_view kLineDrawingSet = kTerminalSettings[kCharacterSetRow].set;
inline constexpr std::string_view kAsciiSet = kTerminalSettings[kCharacterSetRow].undo;
inline constexpr std::string_view kClearScreen = "\033[H\033[2J";
inline constexpr std::string_view kAsk80x25 = "\033[8;25;80t";

// How colours go out: the 16 ANSI colours of the terminal's own palette, the nearest of the
// 256-colour cube and grey ramp (indices 16 to 255, alike in every such terminal), or the
// PC's own as exact 24-bit values.
enum class ColourMode { kAnsi, k256, kTrueColour };

// What the terminal is known to show. Unknown parts (-1) are set before they are relied on.
struct TerminalState {
  bool known = false;    // false: nothing is known, the next picture is painted whole
  int row = -1;          // where the terminal's cursor stands
  int column = -1;
  int ink = -1;          // the colours the terminal is set to
  int paper = -1;
  int cursorVisible = -1;   // 0 hidden, 1 shown
  bool cursorShaped = false;  // the underline shape has been sent
};
struct TerminalPicture : TerminalState {
  Screen screen{Screen::UnsetCells{}};  // the cells on view, when known (unset until then)
};

// Nothing is known any more: the next picture is painted whole. The cells are left as they
// are, unread, so that forgetting writes no screen.
void ForgetPicture(TerminalPicture& picture);

// The terminal right after a clear in the blank cell's colours (grey on black): every cell
// blank, the cursor at the top left; its cursor's visibility and shape are kept.
void ClearPicture(TerminalPicture& picture);

// One complete colour setting from a reset, so that nothing carries over from other cells.
std::string ColourSgr(int ink, int paper, ColourMode mode);

// The bytes that make the terminal show `wanted`, from what `shown` says it shows; `shown`
// then describes `wanted`. Only the cells that differ are sent (all of them when nothing is
// known: after a clear), each once, a colour setting only where the colours change, with the
// shortest cursor moves. The terminal is left in its ASCII set between pictures. A whole
// picture turns mouse reporting on, unless `mouseReporting` says the terminal is not asked.
// The cursor's underline goes out in `cursor`'s form, once, when the cursor is first shown.
std::string EncodePicture(TerminalPicture& shown, const Screen& wanted, const GlyphSet& glyphs,
                          ColourMode mode, bool mouseReporting = true,
                          CursorDialect cursor = CursorDialect::kDec);

// EncodePicture's bytes, added to `out`. A whole picture leaves its cells to TakeCells with
// the same `wanted`, once the bytes are out, so that the first picture's write waits for no
// copy of the screen.
void AppendPicture(std::string& out, TerminalPicture& shown, const Screen& wanted, const GlyphSet& glyphs,
                   ColourMode mode, bool mouseReporting, CursorDialect cursor);

// The cells of `wanted` become the cells `shown` knows.
void TakeCells(TerminalPicture& shown, const Screen& wanted);

// A cursor move to (row, column) by absolute position.
std::string MoveTo(int row, int column);

}  // namespace nuva
