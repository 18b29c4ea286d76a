// What the environment tells of the terminal: which colours it shows alike everywhere, and
// how its cursor is given back at the end. Pure functions of the variables, so that every
// rule can be tested without a terminal.
#pragma once

#include <optional>
#include <string_view>

#include "platform/posix/terminal_output.h"

namespace nuva {

// Reads one environment variable: its value, or null when it is not set.
using EnvironmentLookup = const char* (*)(const char* name);

// 24-bit where COLORTERM claims it; the 256 colours where TERM names a terminal of 256
// colours or a well-known terminal announces itself (XTERM_VERSION, ...) under a TERM of its
// own family; the 16 ANSI colours everywhere else (the Linux console, vt100, the unknown).
ColourMode ColourModeFor(EnvironmentLookup environment);

// Whether the dialog asks for mouse reports: not inside GNU screen (STY set), which, while a
// program has them on, holds a lone Esc back until the next key comes, so that Esc would not
// close the help nor leave. tmux, whose TERM is screen too, sets TMUX and not STY, and keeps
// the mouse.
bool MouseReportingFor(EnvironmentLookup environment);

// The question for the terminal's cursor style (DECRQSS for DECSCUSR): a control string that
// terminals which do not know it skip whole, and whose answer the key decoder drops.
inline constexpr std::string_view kAskCursorStyle = "\033P$q q\033\\";

// How the cursor's shape and blinking are given back.
struct CursorReturn {
  bool ask;              // the terminal is of a family that takes the question quietly
  int withoutAnswer;     // the DECSCUSR style sent back when no answer came
};
CursorReturn CursorReturnFor(EnvironmentLookup environment);

// Picks the answer to kAskCursorStyle, DCS 1 $ r Ps SP q ST, out of the bytes the terminal
// sends, however they are split into reads. The bytes still go to the key decoder, which
// drops the answer as a report.
class CursorStyleAnswer {
 public:
  void Feed(std::string_view bytes);
  // The style the terminal reported (0 to 6), once it has.
  std::optional<int> Style() const { return style_; }

 private:
  std::size_t matched_ = 0;  // bytes of the answer matched so far
  int digits_ = -1;          // the style's value read so far, -1 before its first digit
  std::optional<int> style_;
};

}  // namespace nuva
