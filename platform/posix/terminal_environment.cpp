#include "platform/posix/terminal_environment.h"

#include <cstring>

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

constexpr std::string_view kAnswerStart = "\033P1$r";
constexpr std::string_view kAnswerEnd = " q\033\\";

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

bool MouseReportingFor(EnvironmentLookup environment) { return environment("STY") == nullptr; }

CursorReturn CursorReturnFor(EnvironmentLookup environment) {
  const char* term = environment("TERM");
  for (const CursorFamily& family : kCursorFamilies) {
    if (StartsWith(term, family.termStart)) return {true, family.reset};
  }
  return {false, kDecDefaultStyle};
}

void CursorStyleAnswer::Feed(std::string_view bytes) {
  const std::size_t start = kAnswerStart.size();
  for (const char c : bytes) {
    if (style_) return;
    if (matched_ < start) {
      matched_ = c == kAnswerStart[matched_] ? matched_ + 1 : c == kAnswerStart[0] ? 1 : 0;
      digits_ = -1;
    } else if (matched_ == start && c >= '0' && c <= '9') {
      digits_ = (digits_ < 0 ? 0 : digits_ * 10) + (c - '0');
      if (digits_ > kHighestStyle) matched_ = 0;
    } else if (digits_ >= 0 && c == kAnswerEnd[matched_ - start]) {
      if (++matched_ - start == kAnswerEnd.size()) style_ = digits_;
    } else {
      matched_ = c == kAnswerStart[0] ? 1 : 0;
    }
  }
}

}  // namespace nuva
