// The output encoder: the bytes that turn what a terminal shows into the wanted picture.
// A pure function of the two pictures, so every byte can be tested without a terminal.
#pragma once

#include <string>
#include <string_view>

#include "platform/backend.h"
#include "platform/posix/terminal_glyphs.h"

namespace nuva {

/* === Escape sequences === */
inline constexpr std::string_view kHideCursor = "\033[?25l";
inline constexpr std::string_view kShowCursor = "\033[?25h";
inline constexpr std::string_view kUnderlineCursor = "\033[3 q";  // blinking underline, as on the PC
inline constexpr std::string_view kAutoWrapOff = "\033[?7l";
// Mouse reports of presses and releases (no motion), in the SGR encoding, while the dialog runs.
inline constexpr std::string_view kMouseReportingOn = "\033[?1000h\033[?1006h";
inline constexpr std::string_view kResetColours = "\033[0m";
inline constexpr std::string_view kClearScreen = "\033[H\033[2J";
inline constexpr std::string_view kAsk80x25 = "\033[8;25;80t";
inline constexpr std::string_view kLineDrawingSet = "\033(0";
inline constexpr std::string_view kAsciiSet = "\033(B";

// How colours go out: the 16 ANSI colours of the terminal's own palette, the nearest of the
// 256-colour cube and grey ramp (indices 16 to 255, alike in every such terminal), or the
// PC's own as exact 24-bit values.
enum class ColourMode { kAnsi, k256, kTrueColour };

// What the terminal is known to show. Unknown parts (-1) are set before they are relied on.
struct TerminalPicture {
  bool known = false;    // false: nothing is known, the next picture is painted whole
  Screen screen;         // the cells on view, when known
  int row = -1;          // where the terminal's cursor stands
  int column = -1;
  int ink = -1;          // the colours the terminal is set to
  int paper = -1;
  int cursorVisible = -1;   // 0 hidden, 1 shown
  bool cursorShaped = false;  // the underline shape has been sent
};

// The terminal right after a clear in the blank cell's colours (grey on black): every cell
// blank, the cursor at the top left.
TerminalPicture ClearedPicture();

// One complete colour setting from a reset, so that nothing carries over from other cells.
std::string ColourSgr(int ink, int paper, ColourMode mode);

// The bytes that make the terminal show `wanted`, from what `shown` says it shows; `shown`
// then describes `wanted`. Only the cells that differ are sent (all of them when nothing is
// known: after a clear), each once, a colour setting only where the colours change, with the
// shortest cursor moves. The terminal is left in its ASCII set between pictures. A whole
// picture turns mouse reporting on, unless `mouseReporting` says the terminal is not asked.
std::string EncodePicture(TerminalPicture& shown, const Screen& wanted, const GlyphSet& glyphs,
                          ColourMode mode, bool mouseReporting = true);

// A cursor move to (row, column) by absolute position.
std::string MoveTo(int row, int column);

}  // namespace nuva
