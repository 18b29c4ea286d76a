#include "help/help_viewer.h"

#include "help/help_text.h"
#include "support/dialog_fixture.h"

namespace nuva {
namespace {

using namespace test;

class HelpViewerTest : public DialogTest {
 protected:
  // Opens the dialog under `colorCode`, then the help window, and feeds it `keys` (no Esc).
  void OpenHelp(const std::string& colorCode, const std::vector<std::string>& keys) {
    StartWith("\"1\",\"2\",\"3\",\"" + colorCode + "\",\"1\"\r\n");
    RunCycle({});
    backend.PushKeys(keys);
    try {
      ShowHelp();
      FAIL() << "the viewer returned without Esc";
    } catch (const TerminalGone&) {
    }
  }

  // The window shows lines top to top + 11 in rows 3 to 14, columns 3 to 42.
  void ExpectView(int top) {
    for (int k = 0; k < kHelpWindowLines; ++k) {
      ASSERT_EQ(Row(3 + k, 3, 42), std::string(HelpText[top + k - 1])) << "row " << 3 + k << "\n" << Dump();
    }
  }
};

TEST_F(HelpViewerTest, TheWindowItsFrameShadowMarkerAndHintLine) {
  OpenHelp("1", {});
  ExpectView(1);
  EXPECT_EQ(Row(2, 1, 44), "╔" + [] { std::string s; for (int i = 0; i < 42; ++i) s += "═"; return s; }() + "╗");
  EXPECT_EQ(Row(16, 1, 16), "╚═══════════════");
  EXPECT_EQ(Row(16, 17, 29), "[ ↑↓ Scroll ]");
  EXPECT_EQ(Row(16, 30, 44), "══════════════╝");
  EXPECT_EQ(Row(15, 1, 44), "║" + std::string(42, ' ') + "║");
  for (int row = 3; row <= 14; ++row) {
    EXPECT_EQ(Row(row, 1, 2), "║ ");
    EXPECT_EQ(Row(row, 43, 44), " ║");
  }
  for (int row = 2; row <= 17; ++row) {
    EXPECT_EQ(At(row, 45), (Cell{' ', 0, 0}));
    EXPECT_EQ(At(row, 46), (Cell{' ', 0, 0}));
  }
  for (int column = 3; column <= 46; ++column) EXPECT_EQ(At(17, column), (Cell{' ', 0, 0}));
  EXPECT_EQ(At(17, 2).ch, kShade) << "the shadow below starts in column 3";
  EXPECT_EQ(At(5, 10).paper, 3);
  EXPECT_EQ(At(16, 19), (Cell{0x18, 0, 3}));
  EXPECT_EQ(At(16, 20), (Cell{0x19, 0, 3}));
  EXPECT_EQ(Row(25), "                                    Esc                                         ");
  EXPECT_EQ(At(25, 80), (Cell{' ', 0, 3}));
  EXPECT_FALSE(OnScreen().cursorVisible);
}

TEST_F(HelpViewerTest, ScrollsBetweenLine1AndLine115) {
  OpenHelp("3", {kUp});
  ExpectView(1);
  ResetState();
  AttachBackend(&backend);
  OpenHelp("3", std::vector<std::string>(114, kDown));
  ExpectView(115);
  EXPECT_EQ(Row(14, 3, 42), std::string(40, ' ')) << "line 126 is blank";
  ResetState();
  AttachBackend(&backend);
  std::vector<std::string> keys(120, kDown);
  keys.insert(keys.end(), {kUp, "H", "P", "P", "h", "p"});
  OpenHelp("3", keys);
  ExpectView(115);
  ResetState();
  AttachBackend(&backend);
  OpenHelp("3", {"P", "P", "P", "H", kF1, kEnter, kTab, kLeft, kRight, "h", "p", ";"});
  ExpectView(3);
}

TEST_F(HelpViewerTest, LabelColoursWhileOpenAndAfterClosing) {
  struct Case { std::string code; Cell open; Cell closed; };
  const Case cases[] = {
      {"1", {' ', 3, 0}, {' ', 7, 1}},
      {"2", {' ', 3, 0}, {' ', 7, 4}},
      {"3", {' ', 7, 0}, {' ', 0, 7}},
      {"7", {' ', 0, 7}, {' ', 0, 7}},  // Mono palette, Mono test fails: the slots
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("colour code \"" + c.code + "\"");
    ResetState();
    AttachBackend(&backend);
    OpenHelp(c.code, {});
    EXPECT_EQ(Row(1, 1, 13), " F1-Help     ");
    EXPECT_EQ(At(1, 1), c.open);
    EXPECT_EQ(At(1, 13), c.open);
    EXPECT_EQ(At(1, 14).paper, c.closed.paper) << "the viewer writes nothing else on row 1";
    backend.PushKeys({kEsc});
    ShowHelp();
    EXPECT_EQ(At(1, 2), (Cell{'F', c.closed.ink, c.closed.paper}));
  }
}

TEST_F(HelpViewerTest, EveryOpeningStartsAtLine1) {
  StartWith(kValidSettings);
  EXPECT_EQ(RunCycle({kF1, kDown, kDown, kDown, kEsc, kTab, kF1}), "waiting");
  EXPECT_EQ(focusStop, 2);
  ExpectView(1);
}

}  // namespace
}  // namespace nuva
