#include "platform/posix/terminal_environment.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace nuva {
namespace {

// The environment of one case: a lookup without state, as the backend's is.
std::map<std::string, std::string> variables;

const char* Lookup(const char* name) {
  const auto found = variables.find(name);
  return found == variables.end() ? nullptr : found->second.c_str();
}

std::string Describe(const std::map<std::string, std::string>& set) {
  std::string text;
  for (const auto& [name, value] : set) text += name + "=" + value + " ";
  return text.empty() ? "(nothing set)" : text;
}

TEST(ColourModeTest, TheEnvironmentChoosesTheColours) {
  struct Case {
    std::map<std::string, std::string> set;
    ColourMode mode;
  };
  const Case cases[] = {
      {{}, ColourMode::kAnsi},
      {{{"COLORTERM", "truecolor"}}, ColourMode::kTrueColour},
      {{{"COLORTERM", "24bit"}, {"TERM", "linux"}}, ColourMode::kTrueColour},
      {{{"COLORTERM", "truecolor"}, {"TERM", "xterm-256color"}}, ColourMode::kTrueColour},
      {{{"COLORTERM", "TRUECOLOR"}}, ColourMode::kAnsi},
      {{{"COLORTERM", "rxvt-xpm"}, {"TERM", "rxvt-unicode-256color"}}, ColourMode::k256},
      {{{"TERM", "xterm-256color"}}, ColourMode::k256},
      {{{"TERM", "st-256color"}}, ColourMode::k256},
      {{{"TERM", "screen-256color"}}, ColourMode::k256},
      {{{"TERM", "tmux-256color"}}, ColourMode::k256},
      {{{"TERM", "xterm"}}, ColourMode::kAnsi},
      {{{"TERM", "xterm"}, {"XTERM_VERSION", "XTerm(379)"}}, ColourMode::k256},
      {{{"TERM", "xterm-color"}, {"XTERM_VERSION", "XTerm(379)"}}, ColourMode::k256},
      {{{"TERM", "xterm"}, {"VTE_VERSION", "7006"}}, ColourMode::k256},
      {{{"TERM", "xterm-kitty"}, {"KITTY_WINDOW_ID", "1"}}, ColourMode::k256},
      {{{"TERM", "alacritty"}, {"ALACRITTY_WINDOW_ID", "2097159"}}, ColourMode::k256},
      {{{"TERM", "mlterm"}, {"MLTERM", "3.9.3"}}, ColourMode::k256},
      // An outer terminal's announcement inherited inside a multiplexer, or under a TERM the
      // user chose, says nothing of the terminal the program writes to.
      {{{"TERM", "screen"}, {"XTERM_VERSION", "XTerm(379)"}}, ColourMode::kAnsi},
      {{{"TERM", "tmux"}, {"KITTY_WINDOW_ID", "1"}}, ColourMode::kAnsi},
      {{{"TERM", "vt100"}, {"XTERM_VERSION", "XTerm(379)"}}, ColourMode::kAnsi},
      {{{"TERM", "linux"}}, ColourMode::kAnsi},
      {{{"TERM", "vt100"}}, ColourMode::kAnsi},
      {{{"TERM", "dumb"}}, ColourMode::kAnsi},
      {{{"TERM", "rxvt-unicode"}}, ColourMode::kAnsi},
  };
  for (const Case& c : cases) {
    variables = c.set;
    EXPECT_EQ(ColourModeFor(Lookup), c.mode) << Describe(c.set);
  }
}

TEST(CursorReturnTest, OnlyTerminalsThatTakeTheQuestionQuietlyAreAsked) {
  struct Case {
    const char* term;
    bool ask;
    int withoutAnswer;
  };
  const Case cases[] = {
      {"xterm", true, 2},          {"xterm-256color", true, 2}, {"xterm-kitty", true, 2},
      {"rxvt-unicode-256color", true, 2}, {"st-256color", true, 2}, {"mlterm", true, 2},
      {"alacritty", true, 0},
      {"screen", true, 0},         {"tmux-256color", true, 0},  {"linux", false, 0},
      {"vt100", false, 0},         {"dumb", false, 0},          {nullptr, false, 0},
  };
  for (const Case& c : cases) {
    variables.clear();
    if (c.term) variables["TERM"] = c.term;
    const CursorReturn ret = CursorReturnFor(Lookup);
    EXPECT_EQ(ret.ask, c.ask) << (c.term ? c.term : "(no TERM)");
    EXPECT_EQ(ret.withoutAnswer, c.withoutAnswer) << (c.term ? c.term : "(no TERM)");
  }
}

// GNU screen holds a lone Esc back while mouse reporting is on: inside it the mouse is not
// asked for. tmux, also TERM=screen, keeps the mouse.
TEST(MouseReportingTest, NotInsideGnuScreen) {
  struct Case {
    std::map<std::string, std::string> set;
    bool mouse;
  };
  const Case cases[] = {
      {{}, true},
      {{{"TERM", "xterm-256color"}}, true},
      {{{"TERM", "screen"}, {"TMUX", "/tmp/tmux-0/default,42,0"}}, true},
      {{{"TERM", "tmux-256color"}, {"TMUX", "/tmp/tmux-0/default,42,0"}}, true},
      {{{"TERM", "screen"}, {"STY", "1234.pts-0.host"}}, false},
      {{{"TERM", "screen.xterm-256color"}, {"STY", "1234.pts-0.host"}}, false},
      {{{"TERM", "xterm"}, {"STY", "1234.pts-0.host"}}, false},  // whatever TERM the user set
  };
  for (const Case& c : cases) {
    variables = c.set;
    EXPECT_EQ(MouseReportingFor(Lookup), c.mouse) << Describe(c.set);
  }
  variables.clear();
}

TEST(CursorStyleAnswerTest, TheAnswerIsFoundHoweverItIsSplitAndWhateverSurroundsIt) {
  struct Case {
    const char* what;
    std::string bytes;
    std::optional<int> style;
  };
  const Case cases[] = {
      {"xterm's steady block", "\033P1$r2 q\033\\", 2},
      {"VTE's default", "\033P1$r0 q\033\\", 0},
      {"among keys and other reports", "x\033[C\033P1$r4 q\033\\\033[?64;1c", 4},
      {"after an Esc that began nothing", "\033\033P1$r6 q\033\\", 6},
      {"a refused question", "\033P0$r\033\\", std::nullopt},
      {"no style at all", "\033P1$r q\033\\", std::nullopt},
      {"a style no terminal has", "\033P1$r7 q\033\\\033P1$r12 q\033\\", std::nullopt},
      {"another setting's answer", "\033P1$r0m\033\\", std::nullopt},
      {"not ended", "\033P1$r2 q", std::nullopt},
      {"only the first answer counts", "\033P1$r3 q\033\\\033P1$r5 q\033\\", 3},
  };
  for (const Case& c : cases) {
    for (std::size_t split = 0; split <= c.bytes.size(); ++split) {
      CursorStyleAnswer answer;
      answer.Feed(std::string_view(c.bytes).substr(0, split));
      answer.Feed(std::string_view(c.bytes).substr(split));
      EXPECT_EQ(answer.Style(), c.style) << c.what << ", split at " << split;
    }
  }
  CursorStyleAnswer byteByByte;
  for (const char b : std::string("ab\033P1$r1 q\033\\")) byteByByte.Feed(std::string_view(&b, 1));
  EXPECT_EQ(byteByByte.Style(), 1);
}

}  // namespace
}  // namespace nuva
