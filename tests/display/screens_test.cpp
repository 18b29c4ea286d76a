#include "display/screens.h"

#include <string>
#include <vector>

#include "core/cp437.h"
#include "core/state.h"
#include "display/palette.h"
#include "editing/events.h"
#include "editing/focus_cycle.h"
#include "help/help_viewer.h"
#include "lifecycle/main.h"
#include "datafiles/settings.h"
#include "support/test_support.h"

namespace nuva {
namespace {

using test::ProgramTest;

// The colours a user sees under each scheme, as ink/paper numbers from the colour table.
struct SchemeLook {
  std::string colorCode;  // as written in the settings file
  int labelInk, labelPaper;      // F1-Help label
  int titleInk;                  // blanks of the top row, on the backdrop paper
  int backdropPaper;             // shade: black ink on this
  int dialogPaper;               // dialog: black ink on this
};

const SchemeLook kLooks[] = {
    {"1", 7, 1, 3, 1, 3},
    {"2", 7, 4, 3, 4, 6},
    {"3", 0, 7, 0, 7, 7},
    {" 2", 0, 7, 0, 7, 7},  // a blank scheme code: the Mono palette
    {"7", 0, 7, 0, 7, 7},
};

class ScreensTest : public ProgramTest {
 protected:
  // Start-up as the program does it: load, fix the scheme, palette, backdrop, dialog.
  void OpenWith(const std::string& settings) {
    if (!settings.empty()) WriteFile("rwc.cnf", settings);
    ShowStartScreen();
    OpenSetupDialog();
  }

  // The dialog's row as the user sees it: the template, with the two boxes at rest on rows
  // 18 to 20.
  static std::string DialogRowText(int row) {
    static const std::string_view kBoxRows[] = {
        "║              ┌────────╖        ┌────────╖               ║",
        "║              │  Save  ║        │ Cancel ║               ║",
        "║              ╘════════╝        ╘════════╝               ║",
    };
    return Utf8ToCp437(row >= 18 && row <= 20 ? kBoxRows[row - 18] : SetupDialogTemplate[row - 3].text);
  }

  // Checks every cell against the screen map; `marks` are the dialog cells that hold values.
  void ExpectScreenMap(const SchemeLook& look, const std::string& marks) {
    const std::string label(kHelpLabel);
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) {
        Cell expected;
        if (row == 1) {
          expected = column <= 13
                         ? Cell{static_cast<std::uint8_t>(label[column - 1]), std::uint8_t(look.labelInk),
                                std::uint8_t(look.labelPaper)}
                         : Cell{' ', std::uint8_t(look.titleInk), std::uint8_t(look.backdropPaper)};
        } else if (row >= 3 && row <= 22 && column >= 11 && column <= 69) {
          const std::string text = DialogRowText(row);
          expected = Cell{static_cast<std::uint8_t>(text[column - 11]), 0, std::uint8_t(look.dialogPaper)};
        } else if ((row >= 4 && row <= 23 && (column == 70 || column == 71)) ||
                   (row == 23 && column >= 13 && column <= 69)) {
          expected = Cell{' ', 0, 0};
        } else {
          expected = Cell{kShade, 0, std::uint8_t(look.backdropPaper)};
        }
        // The marks: asterisks and event codes, in the dialog's colours.
        const std::size_t at = marks.find("@" + std::to_string(row) + "," + std::to_string(column) + "=");
        if (at != std::string::npos) {
          expected.ch = static_cast<std::uint8_t>(marks[marks.find('=', at) + 1]);
        }
        ASSERT_EQ(At(row, column), expected)
            << "scheme code \"" << look.colorCode << "\", row " << row << ", column " << column << "\n"
            << Dump();
      }
    }
  }
};

TEST_F(ScreensTest, EachSchemeGivesTheScreenMapCellByCell) {
  for (const SchemeLook& look : kLooks) {
    SCOPED_TRACE("colour code \"" + look.colorCode + "\"");
    ResetState();
    AttachBackend(&backend);
    OpenWith("\"2\",\"3\",\"1\",\"" + look.colorCode + "\",\"2\"\r\n");
    const int colorSlot = look.colorCode == "1" ? 26 : look.colorCode == " 2" || look.colorCode == "2" ? 41 : 56;
    ExpectScreenMap(look, "@8,26=2@8,40=3@8,54=1@10," + std::to_string(colorSlot) + "=*@12,35=*");
    EXPECT_FALSE(OnScreen().cursorVisible);
    EXPECT_EQ(focusStop, 1);
    EXPECT_EQ(eventColumn, 1);
  }
}

TEST_F(ScreensTest, MissingSettingsFileGivesTheMonoScreenWithDefaultMarks) {
  OpenWith("");
  EXPECT_TRUE(settingsMissing);
  ExpectScreenMap(kLooks[2], "@8,26=1@8,40=2@8,54=3@10,56=*@12,26=*");
  EXPECT_FALSE(FileExists("rwc.cnf")) << "a load never creates the file";
}

TEST_F(ScreensTest, TemplatesHaveTheirShapeAndTheFieldPlacesLineUp) {
  for (const ScreenRow& row : SetupDialogTemplate) {
    EXPECT_EQ(Utf8ToCp437(row.text).size(), 59u) << row.text;
    EXPECT_EQ(row.style, 'a');
  }
  for (const ScreenRow& row : BackdropMenuTemplate) {
    EXPECT_EQ(Utf8ToCp437(row.text).size(), 32u) << row.text;
  }
  for (std::string_view line : kNoticeLines) {
    EXPECT_EQ(line.size(), 43u);
  }
  // The map of the dialog lines up with what is drawn: brackets, each choice's "( ) Name"
  // with its mark between the parentheses, and the boxes' labels.
  const auto cell = [](int row, int column) { return DialogRowText(row)[column - 11]; };
  const struct { const FieldMap& field; std::vector<std::string> names; } fields[] = {
      {kEventsField, {"Running", "Walking", "Cycling"}},
      {kColorField, {"Scheme 1", "Scheme 2", "Mono"}},
      {kSoundField, {"On", "Off"}},
  };
  for (const auto& [field, names] : fields) {
    SCOPED_TRACE("row " + std::to_string(field.row));
    EXPECT_EQ(cell(field.row, field.leftBracket), '<');
    EXPECT_EQ(cell(field.row, field.rightBracket), '>');
    ASSERT_EQ(field.Choices(), static_cast<int>(names.size()));
    for (int k = 0; k < field.Choices(); ++k) {
      const Slot& slot = field.slots[k];
      const std::string text = DialogRowText(field.row).substr(slot.first - 11, slot.last - slot.first + 1);
      EXPECT_EQ(text, "( ) " + names[k]);
      EXPECT_EQ(slot.mark, slot.first + 1);
    }
  }
  for (const BoxMap& box : {kSaveBox, kCancelBox}) {
    EXPECT_EQ(DialogRowText(box.top + 1).substr(box.labelColumn - 11, box.label.size()), box.label);
    EXPECT_EQ(cell(box.top, box.left), '\xda') << "the frame's top left corner";
    EXPECT_EQ(cell(box.top + kBoxRows - 1, box.left + kBoxColumns - 1), '\xbc') << "its bottom right";
  }
}

TEST_F(ScreensTest, TheBackdropAloneShowsTheMenuPictureAndNotices) {
  screenScheme = "1";
  SelectPalette();
  DrawBackdrop();
  EXPECT_EQ(Row(9, 25, 56), "             NUVA               ");
  EXPECT_EQ(At(9, 38), (Cell{'N', 4, 3}));   // menu heading style "e"
  EXPECT_EQ(At(7, 30), (Cell{' ', 0, 4}));   // top bar style "a"
  EXPECT_EQ(At(11, 25).ink, 11);             // rule style "c"
  EXPECT_EQ(At(12, 34), (Cell{'.', 1, 3}));  // items style "d"
  EXPECT_EQ(At(19, 23), (Cell{' ', 0, 0}));  // shadow below and left
  EXPECT_EQ(At(8, 24), (Cell{' ', 0, 0}));
  EXPECT_EQ(Row(22, 18, 60), std::string(kNoticeLines[0]));
  EXPECT_EQ(At(22, 18).ink, 7);
  EXPECT_EQ(At(25, 80), (Cell{kShade, 0, 1})) << "row 25 is shaded to the last cell";
  EXPECT_EQ(Row(1), std::string(80, ' '));
}

TEST_F(ScreensTest, OddEventCodesShowInTheirCellOnly) {
  OpenWith("\"\",\"99999\",\"4\",\"1\",\"1\"\r\n");
  EXPECT_EQ(Row(8, 25, 35), "( ) Running");
  EXPECT_EQ(Row(8, 39, 49), "(?) Walking");
  EXPECT_EQ(Row(8, 53, 63), "(4) Cycling");
}

TEST_F(ScreensTest, RedrawAfterHelpRestoresRows1To24WithTheCurrentMarksAndLeavesRow25) {
  for (const SchemeLook& look : kLooks) {
    SCOPED_TRACE("colour code \"" + look.colorCode + "\"");
    ResetState();
    AttachBackend(&backend);
    OpenWith("\"1\",\"2\",\"3\",\"" + look.colorCode + "\",\"1\"\r\n");
    const Screen opened = OnScreen();
    backend.PushKeys({test::kDown, test::kDown, test::kEsc});
    colorChoice = 1;  // choices changed while editing survive a visit to help
    soundChoice = 2;
    walkingOrder = " ";
    ShowHelp();
    const Screen after = OnScreen();
    for (int row = 1; row <= 24; ++row) {
      for (int column = 1; column <= 80; ++column) {
        Cell expected = opened.At(row, column);
        if (row == 10 && (column == 26 || column == 41 || column == 56)) expected.ch = column == 26 ? '*' : ' ';
        if (row == 12 && (column == 26 || column == 35)) expected.ch = column == 35 ? '*' : ' ';
        if (row == 8 && column == 40) expected.ch = ' ';
        ASSERT_EQ(after.At(row, column), expected) << "row " << row << ", column " << column << "\n" << Dump();
      }
    }
    EXPECT_EQ(Row(25, 37, 39), "Esc") << "row 25 keeps the viewer's hint line";
    EXPECT_EQ(At(25, 1), (Cell{' ', 0, std::uint8_t(look.dialogPaper)}));
    EXPECT_FALSE(after.cursorVisible);
  }
}

}  // namespace
}  // namespace nuva
