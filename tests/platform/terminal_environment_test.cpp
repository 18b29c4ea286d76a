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
    CursorDialect dialect = CursorDialect::kDec;
  };
  const Case cases[] = {
      {"xterm", true, 2},          {"xterm-256color", true, 2}, {"xterm-kitty", true, 2},
      {"rxvt-unicode-256color", true, 2}, {"st-256color", true, 2}, {"mlterm", true, 2},
      {"alacritty", true, 0},
      {"screen", true, 0},         {"tmux-256color", true, 0},
      {"linux", false, 0, CursorDialect::kLinuxConsole},
      {"vt100", false, 0},         {"dumb", false, 0},          {nullptr, false, 0},
  };
  for (const Case& c : cases) {
    variables.clear();
    if (c.term) variables["TERM"] = c.term;
    const CursorReturn ret = CursorReturnFor(Lookup);
    EXPECT_EQ(ret.ask, c.ask) << (c.term ? c.term : "(no TERM)");
    EXPECT_EQ(ret.withoutAnswer, c.withoutAnswer) << (c.term ? c.term : "(no TERM)");
    EXPECT_EQ(ret.dialect, c.dialect) << (c.term ? c.term : "(no TERM)");
    EXPECT_FALSE(ret.throughScreen) << (c.term ? c.term : "(no TERM)");
  }
}

// Inside GNU screen the question goes through screen to the terminal behind it, and the shape
// is left alone until that terminal has said what to give back; tmux, which also says
// TERM=screen but sets no STY, answers and resets the shape itself.
TEST(CursorReturnTest, InsideGnuScreenTheTerminalBehindItIsAsked) {
  variables = {{"TERM", "screen"}, {"STY", "1234.pts-0.host"}};
  CursorReturn ret = CursorReturnFor(Lookup);
  EXPECT_TRUE(ret.ask);
  EXPECT_TRUE(ret.throughScreen);
  EXPECT_EQ(ret.dialect, CursorDialect::kNone);
  variables = {{"TERM", "screen.xterm-256color"}, {"STY", "1234.pts-0.host"}};
  EXPECT_TRUE(CursorReturnFor(Lookup).throughScreen);
  variables = {{"TERM", "screen"}, {"TMUX", "/tmp/tmux-0/default,1,0"}};
  ret = CursorReturnFor(Lookup);
  EXPECT_FALSE(ret.throughScreen);
  EXPECT_EQ(ret.dialect, CursorDialect::kDec);
  variables = {{"TERM", "xterm"}, {"STY", "1234.pts-0.host"}};  // ssh from inside screen to a TERM of the user's
  EXPECT_FALSE(CursorReturnFor(Lookup).throughScreen);
}

TEST(QuestionsTest, EachTerminalIsAskedWhatItsAnswersCanChange) {
  struct Case {
    std::map<std::string, std::string> set;
    std::string ahead;   // before the first picture
    std::string behind;  // after it
  };
  const std::string da1 = "\033[c", identity = "\033[>c\033[>0q", cursor = "\033P$q q\033\\";
  const Case cases[] = {
      // Nothing names the colours: the cursor's style before the picture; who the terminal is
      // after it, then DA1.
      {{{"TERM", "xterm"}}, cursor, identity + da1},
      {{{"TERM", "screen"}, {"TMUX", "/tmp/tmux-0/default,1,0"}}, cursor, identity + da1},
      {{{"TERM", "vt220"}}, "", identity + da1},
      // The colours are known: only the cursor's style.
      {{{"TERM", "xterm-256color"}}, cursor, da1},
      {{{"TERM", "xterm"}, {"XTERM_VERSION", "XTerm(379)"}}, cursor, da1},
      {{{"TERM", "xterm-kitty"}, {"COLORTERM", "truecolor"}}, cursor, da1},
      // GNU screen: through it to the terminal behind, the ST of the question in two strings.
      {{{"TERM", "screen"}, {"STY", "1.pts-0.host"}}, "\033P\033P$q q\033\033\\\033P\\\033\\", "\033P\033[c\033\\"},
      // The Linux console: where one two-byte character leaves the cursor, before the picture
      // moves it.
      {{{"TERM", "linux"}}, std::string(kUtf8Probe), da1},
      // Nothing asked, nothing to wait for.
      {{{"TERM", "dumb"}}, "", ""},
      {{}, "", ""},
      {{{"TERM", "vt100"}, {"COLORTERM", "truecolor"}}, "", ""},
  };
  for (const Case& c : cases) {
    variables = c.set;
    const QuestionParts parts = QuestionBytes(QuestionsFor(Lookup, ColourModeFor(Lookup)));
    EXPECT_EQ(parts.ahead, c.ahead) << Describe(c.set);
    EXPECT_EQ(parts.behind, c.behind) << Describe(c.set);
  }
}

// The answers that name a terminal, and the colours they say it shows, as eight emulators
// answered them; the Linux console's report of the probe's place.
TEST(AnswerReaderTest, AnswersTellTheColoursTheModeAndThatAllHaveCome) {
  struct Case {
    const char* what;
    std::string bytes;
    std::optional<ColourMode> colours;
    std::optional<bool> utf8 = std::nullopt;
    int attributeAnswers = 1;
  };
  const Case cases[] = {
      {"xterm 379", "\033[>41;379;0c\033P>|XTerm(379)\033\\\033P1$r2 q\033\\\033[?64;1;2;6;9;15;16;17;18;21;22;28c",
       ColourMode::k256},
      {"xterm by XTVERSION alone", "\033P>|XTerm(379)\033\\\033[?64;1;2c", ColourMode::k256},
      {"VTE 0.70 (sakura)", "\033[>65;7006;1c\033P1$r0 q\033\\\033[?65;1;9c", ColourMode::k256},
      {"kitty 0.26", "\033[>1;4000;26c\033P>|kitty(0.26.5)\033\\\033P1$r1 q\033\\\033[?62;c",
       ColourMode::kTrueColour},
      {"rxvt-unicode 9.30", "\033[>85;95;0c\033[?1;2c", std::nullopt},
      {"mlterm 3.9", "\033[>24;279;0c\033P1$r2 q\033\\\033[?63;1;2;3;4;6;7;15;18;22;29c", std::nullopt},
      {"alacritty 0.11", "\033[>0;1700;1c\033[?6c", std::nullopt},
      {"QTerminal 1.2", "\033[>0;115;0c\033[?1;2c", std::nullopt},
      {"st 0.9", "\033[?6c", std::nullopt},
      {"GNU screen itself", "\033[>83;40900;0c\033[?1;2c", std::nullopt},
      {"tmux", "\033[>84;0;0c\033P>|tmux 3.3a\033\\\033[?1;2c", std::nullopt},
      {"no answer yet", "\033[>41;379;0c", ColourMode::k256, std::nullopt, 0},
      {"keys only", "\033[C\t\033[1;5R\033[24~x", std::nullopt, std::nullopt, 0},
      {"a level followed by letters is none", "\033[>41x;1c", std::nullopt, std::nullopt, 0},
      {"the Linux console in UTF-8", "\033[2;2R\033[?6c", std::nullopt, true},
      {"the Linux console in 8 bits", "\033[2;3R\033[?6c", std::nullopt, false},
      {"a place elsewhere says nothing", "\033[5;3R\033[2;9R\033[?6c", std::nullopt, std::nullopt},
      {"a string cut by an Esc, then an answer", "\033P>|XTer\033[?6c", std::nullopt, std::nullopt},
      {"two attribute answers", "\033[?6c\033[?6c", std::nullopt, std::nullopt, 2},
  };
  for (const Case& c : cases) {
    for (std::size_t split = 0; split <= c.bytes.size(); ++split) {
      AnswerReader answers;
      answers.Feed(std::string_view(c.bytes).substr(0, split));
      answers.Feed(std::string_view(c.bytes).substr(split));
      EXPECT_EQ(answers.Colours(), c.colours) << c.what << ", split at " << split;
      EXPECT_EQ(answers.Utf8(), c.utf8) << c.what << ", split at " << split;
      EXPECT_EQ(answers.AttributeAnswers(), c.attributeAnswers) << c.what << ", split at " << split;
    }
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

TEST(AnswerReaderTest, TheAnswerIsFoundHoweverItIsSplitAndWhateverSurroundsIt) {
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
      AnswerReader answer;
      answer.Feed(std::string_view(c.bytes).substr(0, split));
      answer.Feed(std::string_view(c.bytes).substr(split));
      EXPECT_EQ(answer.Style(), c.style) << c.what << ", split at " << split;
    }
  }
  AnswerReader byteByByte;
  for (const char b : std::string("ab\033P1$r1 q\033\\")) byteByByte.Feed(std::string_view(&b, 1));
  EXPECT_EQ(byteByByte.Style(), 1);
}

}  // namespace
}  // namespace nuva
