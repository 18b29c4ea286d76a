#include "platform/posix/terminal_environment.h"

#include <cstring>
#include <string>

namespace nuva {
namespace {

// Variables that well-known terminals set for the programs they run, each with the start of
// the TERM that terminal sets itself. An announcement counts only under a TERM of that
// family: inside tmux or screen (TERM=screen) the outer terminal's variable is inherited,
// but the colours go through the multiplexer.
struct Announcement {
  const char* variable;
  const char* ownTerm;
};
constexpr Announcement kAnnouncements[] = {
    {"XTERM_VERSION", "xterm"},
    {"VTE_VERSION", "vte"},
    {"KITTY_WINDOW_ID", "xterm-kitty"},
    {"ALACRITTY_WINDOW_ID", "alacritty"},
    {"MLTERM", "mlterm"},
};
constexpr const char* kXtermFamily = "xterm";

// The families that take the cursor-style question quietly, and the style their description
// gives to reset the cursor when they do not answer: xterm's, rxvt-unicode's, st's and mlterm's
// default steady block; alacritty's and a multiplexer's own default (0), which is the outer
// terminal's.
struct CursorFamily {
  const char* termStart;
  int reset;
};
constexpr CursorFamily kCursorFamilies[] = {
    {"xterm", 2}, {"rxvt", 2}, {"st", 2}, {"mlterm", 2}, {"alacritty", 0}, {"screen", 0}, {"tmux", 0},
};
constexpr int kDecDefaultStyle = 0;  // a blinking block, or the terminal's own default
constexpr int kHighestStyle = 6;

bool StartsWith(const char* text, const char* start) {
  return text && std::strncmp(text, start, std::strlen(start)) == 0;
}

bool Is(const char* value, const char* wanted) { return value && std::strcmp(value, wanted) == 0; }

// GNU screen passes a DCS string's text on to the terminal behind it. A text that holds an
// ST itself goes in two strings: the first ends in the ST's Esc (screen keeps an Esc that an
// Esc follows), the second holds its backslash.
std::string ThroughScreen(std::string_view question) {
  constexpr std::string_view kEnd = "\033\\";
  std::string out = "\033P";
  if (question.ends_with(kEnd)) {
    out += question.substr(0, question.size() - 1);  // up to the ST's Esc
    out += kEnd;
    out += "\033P\\";                              // the ST's backslash, in a string of its own
  } else {
    out += question;
  }
  out += kEnd;
  return out;
}

// The terminals whose name, in an answer, says they show the 256-colour cube or 24-bit
// colour: by secondary device attributes (CSI > Pp ; Pv ; Pc c), xterm's 41 (its VT420
// level) and 65 (its VT525 level, and VTE's); by XTVERSION (DCS > | name ST), the start of
// the name. Answers that many terminals share (0, 1: a VT100, a VT220) say nothing.
struct NamedByLevel {
  int level;
  ColourMode colours;
};
constexpr NamedByLevel kColoursByLevel[] = {{41, ColourMode::k256}, {65, ColourMode::k256}};
struct NamedByVersion {
  std::string_view start;
  ColourMode colours;
};
constexpr NamedByVersion kColoursByVersion[] = {
    {"XTerm(", ColourMode::k256},
    {"kitty(", ColourMode::kTrueColour},
};

constexpr std::size_t kLongestAnswer = 64;  // longer answers are none of ours, and are not kept
constexpr char kEsc = '\033';

// The number at the start of `text`, and what follows it; -1 where no digit comes first.
int LeadingNumber(std::string_view& text) {
  int value = -1;
  while (!text.empty() && text.front() >= '0' && text.front() <= '9') {
    value = (value < 0 ? 0 : value * 10) + (text.front() - '0');
    if (value > 99999) value = 99999;
    text.remove_prefix(1);
  }
  return value;
}

}  // namespace

ColourMode ColourModeFor(EnvironmentLookup environment) {
  const char* colorterm = environment("COLORTERM");
  if (Is(colorterm, "truecolor") || Is(colorterm, "24bit")) return ColourMode::kTrueColour;
  const char* term = environment("TERM");
  if (term && std::strstr(term, "256color")) return ColourMode::k256;
  for (const Announcement& announcement : kAnnouncements) {
    if (environment(announcement.variable) &&
        (StartsWith(term, kXtermFamily) || StartsWith(term, announcement.ownTerm))) {
      return ColourMode::k256;
    }
  }
  return ColourMode::kAnsi;
}

bool IsLinuxConsole(EnvironmentLookup environment) { return Is(environment("TERM"), "linux"); }

// Inside GNU screen (STY set, TERM of screen's family; tmux also says TERM=screen, but not
// STY) screen does not answer the question itself and passes DECSCUSR on to the terminal
// behind it, whose own default screen's reset would bring: the question goes through to
// that terminal, and the shape is set only once its answer says what to give back.
namespace {
bool InsideScreen(EnvironmentLookup environment) {
  return environment("STY") && StartsWith(environment("TERM"), "screen");
}
}  // namespace

bool MouseReportingFor(EnvironmentLookup environment) { return environment("STY") == nullptr; }

CursorReturn CursorReturnFor(EnvironmentLookup environment) {
  if (IsLinuxConsole(environment)) return {CursorDialect::kLinuxConsole, false, false, kDecDefaultStyle};
  if (InsideScreen(environment)) return {CursorDialect::kNone, true, true, kDecDefaultStyle};
  const char* term = environment("TERM");
  for (const CursorFamily& family : kCursorFamilies) {
    if (StartsWith(term, family.termStart)) return {CursorDialect::kDec, true, false, family.reset};
  }
  return {CursorDialect::kDec, false, false, kDecDefaultStyle};
}

Questions QuestionsFor(EnvironmentLookup environment, ColourMode colours) {
  const CursorReturn cursor = CursorReturnFor(environment);
  Questions questions;
  questions.cursorStyle = cursor.ask;
  questions.throughScreen = cursor.throughScreen;
  questions.utf8Probe = IsLinuxConsole(environment);
  // Who the terminal is matters only where the environment names no colours better than the
  // ANSI ones. Not asked: the Linux console (its sixteen are the PC's own), a terminal that
  // takes no sequences (dumb), and GNU screen, which turns every colour into the nearest that
  // the description of the terminal behind it lists, whoever that terminal is.
  const char* term = environment("TERM");
  questions.identity = colours == ColourMode::kAnsi && term && *term && !Is(term, "dumb") &&
                       !questions.utf8Probe && !questions.throughScreen;
  return questions;
}

QuestionParts QuestionBytes(const Questions& questions) {
  QuestionParts out;
  if (questions.utf8Probe) out.ahead += kUtf8Probe;
  if (questions.cursorStyle) {
    out.ahead += questions.throughScreen ? ThroughScreen(kAskCursorStyle) : std::string(kAskCursorStyle);
  }
  if (questions.identity) out.behind += kAskIdentity;
  if (!out.ahead.empty() || !out.behind.empty()) {
    out.behind += questions.throughScreen ? ThroughScreen(kAskAttributes) : std::string(kAskAttributes);
  }
  return out;
}

void AnswerReader::Feed(std::string_view bytes) {
  for (const char c : bytes) Step(c);
}

void AnswerReader::Step(char c) {
  switch (state_) {
    case State::kGround:
      if (c == kEsc) state_ = State::kEsc;
      return;
    case State::kEsc:
      body_.clear();
      state_ = c == '[' ? State::kCsi : c == 'P' ? State::kDcs : c == kEsc ? State::kEsc : State::kGround;
      return;
    case State::kCsi:
      if (c >= 0x20 && c <= 0x3F && body_.size() < kLongestAnswer) {
        body_ += c;
      } else if (c >= 0x40 && c <= 0x7E) {
        Sequence(c);
        state_ = State::kGround;
      } else {
        state_ = c == kEsc ? State::kEsc : State::kGround;  // no answer of ours
      }
      return;
    case State::kDcs:
      if (c == kEsc) state_ = State::kDcsEsc;
      else if (body_.size() < kLongestAnswer) body_ += c;
      return;
    case State::kDcsEsc:
      if (c == '\\') {
        String();
        state_ = State::kGround;
      } else {
        state_ = State::kEsc;  // the Esc ended the string, as terminals end one, and begins what follows
        Step(c);
      }
      return;
  }
}

void AnswerReader::Sequence(char final) {
  std::string_view parameters = body_;
  if (final == 'c' && parameters.starts_with('?')) {
    ++attributeAnswers_;
  } else if (final == 'c' && parameters.starts_with('>')) {
    parameters.remove_prefix(1);
    const int level = LeadingNumber(parameters);
    for (const NamedByLevel& named : kColoursByLevel) {
      if (named.level == level && !colours_) colours_ = named.colours;
    }
  } else if (final == 'R') {
    const int row = LeadingNumber(parameters);
    if (row != kUtf8ProbeRow || !parameters.starts_with(';') || utf8_) return;
    parameters.remove_prefix(1);
    const int column = LeadingNumber(parameters);
    if (parameters.empty() && (column == 2 || column == 3)) utf8_ = column == 2;
  }
}

void AnswerReader::String() {
  std::string_view text = body_;
  if (text.starts_with(">|")) {
    text.remove_prefix(2);
    for (const NamedByVersion& named : kColoursByVersion) {
      if (text.starts_with(named.start)) colours_ = named.colours;
    }
    return;
  }
  if (!text.starts_with("1$r") || style_) return;
  text.remove_prefix(3);
  const int style = LeadingNumber(text);
  if (style >= 0 && style <= kHighestStyle && text == " q") style_ = style;
}

}  // namespace nuva
