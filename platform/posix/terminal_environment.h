// What the environment and the terminal's own answers tell of the terminal: which colours it
// shows alike everywhere, how its cursor is given back at the end, and how it draws the box
// pieces. Pure functions of the variables and of the bytes the terminal sends, so that every
// rule can be tested without a terminal.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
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
// Who the terminal is: secondary device attributes and XTVERSION.
inline constexpr std::string_view kAskIdentity = "\033[>c\033[>0q";
// Primary device attributes: every terminal answers it, and answers in order, so its answer
// says that every answer asked for before it has come.
inline constexpr std::string_view kAskAttributes = "\033[c";
// On the Linux console: one two-byte UTF-8 character at row 2, column 1, invisible (black on
// black, and the first picture clears it at once), and the cursor's place after it: column 2
// in the console's UTF-8 mode, 3 in its 8-bit mode. Row 1 is avoided, where the place's
// report would read as xterm's modified F3.
inline constexpr std::string_view kUtf8Probe = "\033[2H\033[;30;40m\xc3\xa9\033[6n";
inline constexpr int kUtf8ProbeRow = 2;

// How the cursor's shape and blinking are given back.
struct CursorReturn {
  CursorDialect dialect;  // how the shape is set; kNone until an answer says what to give back
  bool ask;               // the terminal is asked for its style
  bool throughScreen;     // ... through GNU screen, to the terminal behind it
  int withoutAnswer;      // the DECSCUSR style sent back when no answer came
};
CursorReturn CursorReturnFor(EnvironmentLookup environment);

// What the program asks the terminal, once, in the write of its first picture.
struct Questions {
  bool cursorStyle = false;    // the cursor's style
  bool throughScreen = false;  // GNU screen: the questions go through it to the terminal behind
  bool identity = false;       // who the terminal is, where the environment names no colours
  bool utf8Probe = false;      // the Linux console: whether it is in its UTF-8 mode
};
Questions QuestionsFor(EnvironmentLookup environment, ColourMode colours);
// The bytes of the questions, in two parts around the first picture: ahead of it what the
// picture would change before the terminal answered (the Linux console's probe, the cursor's
// style), behind it the rest, primary device attributes last, so that the terminal draws the
// picture before it answers them. Both empty when nothing is asked.
struct QuestionParts {
  std::string ahead;
  std::string behind;
};
QuestionParts QuestionBytes(const Questions& questions);

// Whether TERM names the Linux console.
bool IsLinuxConsole(EnvironmentLookup environment);

// Picks the answers to the questions out of the bytes the terminal sends, however they are
// split into reads. The bytes still go to the key decoder, which drops every answer whole.
class AnswerReader {
 public:
  void Feed(std::string_view bytes);
  // The style the terminal reported for its cursor (0 to 6), once it has.
  std::optional<int> Style() const { return style_; }
  // The colours the terminal's name says it shows, once an answer names a known one.
  std::optional<ColourMode> Colours() const { return colours_; }
  // Whether the Linux console is in its UTF-8 mode, once the probe's place is reported.
  std::optional<bool> Utf8() const { return utf8_; }
  // How many answers to primary device attributes have come.
  int AttributeAnswers() const { return attributeAnswers_; }

 private:
  enum class State { kGround, kEsc, kCsi, kDcs, kDcsEsc };
  void Step(char c);
  void Sequence(char final);  // a whole CSI sequence: body_ holds its parameters
  void String();              // a whole DCS string: body_ holds its text

  State state_ = State::kGround;
  std::string body_;  // the parameters or the text read so far, bounded
  std::optional<int> style_;
  std::optional<ColourMode> colours_;
  std::optional<bool> utf8_;
  int attributeAnswers_ = 0;
};

}  // namespace nuva
