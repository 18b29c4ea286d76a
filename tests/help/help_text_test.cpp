#include "help/help_text.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "help/help_viewer.h"
#include "support/dialog_fixture.h"

namespace nuva {
namespace {

using namespace test;

const std::string kBlankLine(kHelpLineWidth, ' ');

struct FixedLine {
  int line;
  std::string_view text;
};

// The headings, the key list and the condition list, character for character.
// Their blank separator lines are in kBlankLines.
const std::vector<FixedLine> kFixedLines{
    {20, "   . Tab --------- activates the next   "},
    {21, "                   parameter or action  "},
    {22, "                   box                  "},
    {24, "   . Shift+Tab --- activates the prev-  "},
    {25, "                   ious parameter or    "},
    {26, "                   action box           "},
    {28, "   . Left Arrow -- press to move to the "},
    {29, "                   previous selection   "},
    {30, "                   within the active    "},
    {31, "                   parameter            "},
    {33, "   . Right Arrow - press to move to the "},
    {34, "                   next selection within"},
    {35, "                   the active parameter "},
    {37, "   . Up Arrow ---- used only within the "},
    {38, "                   Events parameter,    "},
    {39, "                   press to select the  "},
    {40, "                   previous allowable   "},
    {41, "                   value for the event  "},
    {43, "   . Down Arrow -- used only within the "},
    {44, "                   Events parameter,    "},
    {45, "                   press to select the  "},
    {46, "                   next allowable value "},
    {47, "                   for the event        "},
    {49, "   . Enter ------- used only by the Save"},
    {50, "                   or Cancel Action box,"},
    {51, "                   press to execute the "},
    {52, "                   indicated action     "},
    {54, "   . Esc --------- press to return to   "},
    {55, "                   the previous menu,   "},
    {56, "                   same as the Cancel   "},
    {57, "                   Action box           "},
    {61, "Events Parameter:                       "},
    {87, "     . A number 1 event is not selected "},
    {89, "     . Duplicate numbered events are    "},
    {90, "       selected                         "},
    {92, "     . Selected events do not have      "},
    {93, "       consecutive numbers              "},
    {97, "Color Parameter:                        "},
    {116, "Sound Parameter:                        "},
};

const std::vector<int> kBlankLines{6,  10, 15, 16, 19, 23, 27,  32,  36,  42,  48,  53,  58,
                                   59, 60, 62, 66, 70, 74, 82,  86,  88,  91,  94,  95,  96,
                                   98, 100, 106, 109, 113, 114, 115, 117, 119, 122, 126};

struct ProseRange {
  int first;
  int last;
  int indent;  // 0 or 2 blanks; continuation lines keep the paragraph's indent
};

const std::vector<ProseRange> kProseRanges{
    {1, 5, 0},     {7, 9, 0},     {11, 14, 0},   {17, 18, 0},   {63, 65, 2},   {67, 69, 2},
    {71, 73, 2},   {75, 81, 2},   {83, 85, 2},   {99, 99, 2},   {101, 105, 2}, {107, 108, 2},
    {110, 112, 2}, {118, 118, 2}, {120, 121, 2}, {123, 125, 2},
};

// The help text as the user reads it: the viewer opened from the Events field and scrolled
// down one line at a time to its end; line k is the top row of the view that starts at k,
// and the last view shows the last twelve lines.
class HelpTextTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    StartWith(kValidSettings);
    ASSERT_EQ(RunCycle({}), "waiting");
    lines_.assign(kHelpTextLines + 1, "");
    int top = 1;
    std::function<void()> readView = [this, &top, &readView] {
      lines_[top] = Row(3, 3, 42);
      if (top < kHelpLastTop) {
        ++top;
        backend.PushKeys({kDown});
        backend.whenIdle = readView;
        return;
      }
      for (int k = 1; k < kHelpWindowLines; ++k) lines_[top + k] = Row(3 + k, 3, 42);
    };
    backend.whenIdle = readView;
    try {
      ShowHelp();
    } catch (const TerminalGone&) {
    }
    backend.whenIdle = nullptr;
    ASSERT_EQ(top, kHelpLastTop);
  }

  std::string_view Line(int k) const { return lines_[k]; }

 private:
  std::vector<std::string> lines_;  // 1-based
};

TEST_F(HelpTextTest, EveryLineIsFortyPrintableAsciiCharacters) {
  for (int k = 1; k <= kHelpTextLines; ++k) {
    std::string_view line = Line(k);
    EXPECT_EQ(line.size(), 40u) << "line " << k << ": \"" << line << "\"";
    for (char c : line) {
      EXPECT_TRUE(c >= 0x20 && c <= 0x7e) << "line " << k << " holds byte " << int(static_cast<unsigned char>(c))
                                          << ": \"" << line << "\"";
    }
  }
}

// The three tables above together must name every line exactly once, so that no
// line of the text goes unchecked.
TEST(HelpLayoutTest, TheLayoutTablesCoverEveryLineOnce) {
  std::vector<int> uses(kHelpTextLines + 1, 0);
  for (const FixedLine& fixed : kFixedLines) ++uses[fixed.line];
  for (int k : kBlankLines) ++uses[k];
  for (const ProseRange& range : kProseRanges) {
    for (int k = range.first; k <= range.last; ++k) ++uses[k];
  }
  for (int k = 1; k <= kHelpTextLines; ++k) EXPECT_EQ(uses[k], 1) << "line " << k;
}

TEST_F(HelpTextTest, FixedLinesMatchTheirTextsExactly) {
  for (const FixedLine& fixed : kFixedLines) {
    EXPECT_EQ(Line(fixed.line), fixed.text) << "line " << fixed.line;
  }
}

TEST_F(HelpTextTest, BlankLinesAreFortyBlanks) {
  for (int k : kBlankLines) EXPECT_EQ(Line(k), kBlankLine) << "line " << k;
}

TEST_F(HelpTextTest, ProseLinesCarryWordsAtTheirParagraphsIndent) {
  for (const ProseRange& range : kProseRanges) {
    for (int k = range.first; k <= range.last; ++k) {
      std::string_view line = Line(k);
      ASSERT_EQ(line.size(), 40u) << "line " << k;
      const std::string_view indent = line.substr(0, range.indent);
      EXPECT_EQ(indent, std::string(range.indent, ' ')) << "line " << k << ": \"" << line << "\"";
      EXPECT_NE(line[range.indent], ' ') << "line " << k << " should start its words in column "
                                         << range.indent + 1 << ": \"" << line << "\"";
    }
  }
}

TEST_F(HelpTextTest, TheLeadInEndsWithOneWordAndACommaOnLine18) {
  const std::string_view line = Line(18);
  const std::size_t comma = line.find(',');
  ASSERT_NE(comma, std::string_view::npos) << "\"" << line << "\"";
  ASSERT_GT(comma, 0u) << "\"" << line << "\"";
  for (std::size_t i = 0; i < comma; ++i) {
    EXPECT_TRUE((line[i] >= 'a' && line[i] <= 'z') || (line[i] >= 'A' && line[i] <= 'Z'))
        << "column " << i + 1 << " of \"" << line << "\"";
  }
  EXPECT_EQ(line.substr(comma + 1), std::string(kHelpLineWidth - comma - 1, ' ')) << "\"" << line << "\"";
}

TEST_F(HelpTextTest, TheSoundSelectionLinesRepeatTheColorOnes) {
  for (int k = 123; k <= 125; ++k) EXPECT_EQ(Line(k), Line(k - 13)) << "line " << k;
}

}  // namespace
}  // namespace nuva
