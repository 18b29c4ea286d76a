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

// Line k of the help text, 1 to 126.
std::string_view Line(int k) { return HelpText[static_cast<std::size_t>(k - 1)]; }

// --- The text as the viewer shows it ------------------------------------------------

constexpr int kFirstTextRow = 3;
constexpr int kLastTextRow = kFirstTextRow + kHelpWindowLines - 1;  // 14
constexpr int kFirstTextColumn = 3;
constexpr int kLastTextColumn = kFirstTextColumn + kHelpLineWidth - 1;  // 42

bool InTextArea(int row, int column) {
  return row >= kFirstTextRow && row <= kLastTextRow && column >= kFirstTextColumn && column <= kLastTextColumn;
}

std::string Describe(const Cell& cell) {
  return "'" + Shown(std::string(1, static_cast<char>(cell.ch))) + "' " + std::to_string(cell.ink) + " on " +
         std::to_string(cell.paper);
}

struct Scheme {
  std::string code;
  Cell text;  // the window's colours, ink on paper, with a blank
};

// The help window's colours, inkText on paperDialog, under each scheme.
const Scheme kSchemes[] = {{"1", {' ', 0, 3}}, {"2", {' ', 0, 6}}, {"3", {' ', 0, 7}}};

class HelpTextTest : public DialogTest {
 protected:
  // The first cell where the screen differs from the view whose top line is `top`: the
  // text area shows lines top to top + 11 in the window's colours, and every other cell is
  // as the opening drew it. Empty when none differs.
  std::string ViewMismatch(int top, const Cell& colours, const Screen& opening) {
    for (int row = 1; row <= kScreenRows; ++row) {
      for (int column = 1; column <= kScreenColumns; ++column) {
        Cell want = opening.At(row, column);
        if (InTextArea(row, column)) {
          want = colours;
          want.ch = static_cast<std::uint8_t>(Line(top + row - kFirstTextRow)[column - kFirstTextColumn]);
        }
        const Cell& got = At(row, column);
        if (got != want) {
          return "row " + std::to_string(row) + ", column " + std::to_string(column) + ": " + Describe(got) +
                 " instead of " + Describe(want) + "\n" + Dump();
        }
      }
    }
    return "";
  }
};

// The user scrolls down a line at a time to the end and once past it, then up to the start
// and once past it. Each view shows the table's lines, and only the text rows change.
TEST_F(HelpTextTest, EveryViewFromFirstToLastLineShowsTheTablesLinesInTheWindowsColours) {
  std::vector<std::string> keys(kHelpLastTop, kDown);
  keys.insert(keys.end(), kHelpLastTop, kUp);
  // The top line after each key: down to 115, held there, back up to 1, held there.
  std::vector<int> tops;
  for (int top = 1; top <= kHelpLastTop; ++top) tops.push_back(top);
  tops.push_back(kHelpLastTop);
  for (int top = kHelpLastTop - 1; top >= 1; --top) tops.push_back(top);
  tops.push_back(1);
  ASSERT_EQ(tops.size(), keys.size() + 1);

  for (const Scheme& scheme : kSchemes) {
    SCOPED_TRACE("colour code \"" + scheme.code + "\"");
    ResetState();
    AttachBackend(&backend);
    StartWith("\"1\",\"2\",\"3\",\"" + scheme.code + "\",\"1\"\r\n");
    ASSERT_EQ(RunCycle({}), "waiting");

    Screen opening;
    std::size_t views = 0;
    int bottomViews = 0;
    std::function<void()> look = [&] {
      if (views == 0) {
        opening = OnScreen();
        EXPECT_EQ(RowText(opening, kFirstTextRow, kFirstTextColumn, kLastTextColumn), std::string(Line(1)))
            << "the window opens on the first line";
      }
      const std::string mismatch = ViewMismatch(tops[views], scheme.text, opening);
      EXPECT_EQ(mismatch, "") << "view " << views << ", top line " << tops[views];
      if (tops[views] == kHelpLastTop) {
        EXPECT_EQ(RowText(OnScreen(), kLastTextRow, kFirstTextColumn, kLastTextColumn),
                  std::string(Line(kHelpTextLines)))
            << "at the bottom, row 14 shows the last line";
        ++bottomViews;
      }
      if (!mismatch.empty() || views == keys.size()) return;  // the keyboard then goes
      backend.PushKeys({keys[views++]});
      backend.whenIdle = look;
    };
    backend.whenIdle = look;
    try {
      ShowHelp();
      ADD_FAILURE() << "the viewer returned without Esc";
    } catch (const TerminalGone&) {
    }
    backend.whenIdle = nullptr;
    EXPECT_EQ(views, keys.size()) << "views seen";
    EXPECT_EQ(bottomViews, 2) << "reached, then held by one more Down";
  }
}

// --- The layout of the text ------------------------------------------------------------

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

// A key list entry: "   . " and the key's name, a blank, hyphens to column 18, a blank and
// the description from column 20; its continuation lines begin with 19 blanks.
struct KeyEntry {
  int first;
  std::string_view key;
  int lines;
};

const std::vector<KeyEntry> kKeyEntries{
    {20, "Tab", 3},      {24, "Shift+Tab", 3}, {28, "Left Arrow", 4}, {33, "Right Arrow", 3},
    {37, "Up Arrow", 5}, {43, "Down Arrow", 5}, {49, "Enter", 4},      {54, "Esc", 4},
};

// A condition list item: five blanks, a full stop, a blank and its words; its continuation
// lines begin with seven blanks.
struct ConditionItem {
  int first;
  int lines;
};

const std::vector<ConditionItem> kConditionItems{{87, 1}, {89, 2}, {92, 2}};

// A heading: the parameter's name and " Parameter:" from column 1.
struct Heading {
  int line;
  std::string_view parameter;
};

const std::vector<Heading> kHeadings{{61, "Events"}, {97, "Color"}, {116, "Sound"}};

std::string Padded(std::string text) {
  text.resize(kHelpLineWidth, ' ');
  return text;
}

// Whether `line` has `prefix`, then a word starting right after it.
bool WordsAfter(std::string_view line, std::string_view prefix) {
  return line.size() > prefix.size() && line.starts_with(prefix) && line[prefix.size()] != ' ';
}

TEST(HelpTextLayoutTest, EveryLineIsFortyPrintableAsciiCharacters) {
  for (int k = 1; k <= kHelpTextLines; ++k) {
    std::string_view line = Line(k);
    EXPECT_EQ(line.size(), 40u) << "line " << k << ": \"" << line << "\"";
    for (char c : line) {
      EXPECT_TRUE(c >= 0x20 && c <= 0x7e) << "line " << k << " holds byte " << int(static_cast<unsigned char>(c))
                                          << ": \"" << line << "\"";
    }
  }
}

// The layout tables together must name every line exactly once, so that no line of the
// text goes unchecked.
TEST(HelpTextLayoutTest, TheLayoutTablesCoverEveryLineOnce) {
  std::vector<int> uses(kHelpTextLines + 1, 0);
  for (int k : kBlankLines) ++uses[k];
  for (const ProseRange& range : kProseRanges) {
    for (int k = range.first; k <= range.last; ++k) ++uses[k];
  }
  for (const KeyEntry& entry : kKeyEntries) {
    for (int k = entry.first; k < entry.first + entry.lines; ++k) ++uses[k];
  }
  for (const ConditionItem& item : kConditionItems) {
    for (int k = item.first; k < item.first + item.lines; ++k) ++uses[k];
  }
  for (const Heading& heading : kHeadings) ++uses[heading.line];
  for (int k = 1; k <= kHelpTextLines; ++k) EXPECT_EQ(uses[k], 1) << "line " << k;
}

TEST(HelpTextLayoutTest, BlankLinesAreFortyBlanks) {
  for (int k : kBlankLines) EXPECT_EQ(Line(k), Padded("")) << "line " << k;
}

TEST(HelpTextLayoutTest, ProseLinesCarryWordsAtTheirParagraphsIndent) {
  for (const ProseRange& range : kProseRanges) {
    for (int k = range.first; k <= range.last; ++k) {
      EXPECT_TRUE(WordsAfter(Line(k), std::string(static_cast<std::size_t>(range.indent), ' ')))
          << "line " << k << " should start its words in column " << range.indent + 1 << ": \"" << Line(k)
          << "\"";
    }
  }
}

TEST(HelpTextLayoutTest, KeyListEntriesNameTheKeyWithHyphensToColumn18AndDescribeItFromColumn20) {
  for (const KeyEntry& entry : kKeyEntries) {
    const std::string_view line = Line(entry.first);
    const std::string lead = "   . " + std::string(entry.key) + " ";
    ASSERT_LT(lead.size(), 18u) << entry.key;
    EXPECT_EQ(line.substr(0, 19), lead + std::string(18 - lead.size(), '-') + " ")
        << "line " << entry.first << ": \"" << line << "\"";
    EXPECT_TRUE(WordsAfter(line, line.substr(0, 19))) << "line " << entry.first << ": \"" << line << "\"";
    for (int k = entry.first + 1; k < entry.first + entry.lines; ++k) {
      EXPECT_TRUE(WordsAfter(Line(k), std::string(19, ' '))) << "line " << k << ": \"" << Line(k) << "\"";
    }
  }
}

TEST(HelpTextLayoutTest, ConditionListItemsStartInColumn6AndGoOnInColumn8) {
  for (const ConditionItem& item : kConditionItems) {
    EXPECT_TRUE(WordsAfter(Line(item.first), "     . ")) << "line " << item.first << ": \"" << Line(item.first)
                                                         << "\"";
    for (int k = item.first + 1; k < item.first + item.lines; ++k) {
      EXPECT_TRUE(WordsAfter(Line(k), std::string(7, ' '))) << "line " << k << ": \"" << Line(k) << "\"";
    }
  }
}

TEST(HelpTextLayoutTest, EachParameterHasItsHeading) {
  for (const Heading& heading : kHeadings) {
    EXPECT_EQ(Line(heading.line), Padded(std::string(heading.parameter) + " Parameter:")) << "line " << heading.line;
  }
}

TEST(HelpTextLayoutTest, TheLeadInEndsWithOneWordAndACommaOnLine18) {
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

TEST(HelpTextLayoutTest, TheSoundSelectionLinesRepeatTheColorOnes) {
  for (int k = 123; k <= 125; ++k) EXPECT_EQ(Line(k), Line(k - 13)) << "line " << k;
}

}  // namespace
}  // namespace nuva
