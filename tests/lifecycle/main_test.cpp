#include "lifecycle/main.h"

#include <sys/stat.h>

#include <filesystem>

#include "core/state.h"
#include "display/palette.h"
#include "display/screens.h"
#include "support/dialog_fixture.h"

namespace nuva {
namespace {

using namespace test;

const std::string kReportFileNotFound = test::ReportLine("File not found");

class MainTest : public ProgramTest {
 protected:
  void WriteMainProgram(const std::string& name = "NUVA.EXE") {
    WriteFile(name, "#!/bin/sh\nexit 0\n");
    chmod(name.c_str(), 0755);
  }
  Outcome Run(const std::vector<std::string>& keys) {
    backend.PushKeys(keys);
    return RunProgram(backend);
  }
};

TEST_F(MainTest, TheTypicalRunSavesRepaintsTheLastCellAndHandsOver) {
  WriteStartupRecord();
  WriteFile("rwc.cnf", "\"1\",\"2\",\"3\",\"1\",\"1\"\r\n");
  WriteMainProgram();
  const Outcome outcome = Run({kTab, kRight, kRight, kTab, kTab, kEnter});
  ASSERT_TRUE(outcome.mainProgram.has_value()) << Dump();
  EXPECT_EQ(*outcome.mainProgram, (std::filesystem::path(dir) / "NUVA.EXE").string());
  EXPECT_EQ(ReadFile("rwc.cnf"), "\"1\",\"2\",\"3\",\"3\",\"1\"\r\n");
  EXPECT_EQ(At(25, 80), (Cell{kShade, 0, 1})) << "the shade in inkText on paperBackdrop, Scheme 1";
  EXPECT_NE(Row(15, 30, 41), "Please wait:") << "no box when not running from drive A";
  EXPECT_EQ(backend.finishes, 1) << "the terminal is restored before the hand-over";
}

TEST_F(MainTest, TheMainProgramNameIsMatchedWithoutRegardToCase) {
  WriteStartupRecord();
  WriteMainProgram("nuva.exe");
  const Outcome outcome = Run({kEsc});
  ASSERT_TRUE(outcome.mainProgram.has_value());
  EXPECT_EQ(*outcome.mainProgram, (std::filesystem::path(dir) / "nuva.exe").string());
  EXPECT_FALSE(FileExists("rwc.cnf")) << "Esc writes nothing";
}

TEST_F(MainTest, EscWithTheMainProgramMissingEndsQuietlyWithExitCode0) {
  WriteStartupRecord();
  const Outcome outcome = Run({kEsc});
  EXPECT_FALSE(outcome.mainProgram.has_value());
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(OnScreen().cursorRow, 10);
  EXPECT_EQ(OnScreen().cursorColumn, 25);
  EXPECT_EQ(Row(11, 11, 12), "║ ") << "no report over the dialog";
  EXPECT_EQ(Row(4, 36, 44), "S E T U P") << "the screen stays";
  EXPECT_EQ(backend.standardOutput, "");
}

TEST_F(MainTest, SaveWithTheMainProgramMissingWritesTheFileThenReportsOverTheScreen) {
  WriteStartupRecord();
  backend.PushKeys({kTab, kTab, kTab, kEnter, "early"});  // typed ahead: discarded
  backend.whenIdle = [&] { backend.PushKeys({"x"}); };    // answers the report's prompt
  const Outcome outcome = RunProgram(backend);
  EXPECT_EQ(outcome.exitCode, 255);
  EXPECT_FALSE(outcome.mainProgram.has_value());
  EXPECT_EQ(ReadFile("rwc.cnf"), "\"1\",\"2\",\"3\",\"3\",\"1\"\r\n");
  EXPECT_EQ(Row(11, 1, static_cast<int>(kReportFileNotFound.size())), kReportFileNotFound) << Dump();
  EXPECT_EQ(Row(13, 1, 31), "Hit any key to return to system");
  EXPECT_EQ(At(11, 11).paper, 7) << "the report keeps the colours of its cells";
  EXPECT_EQ(Row(12, 11, 19), "║  Sound:") << "row 12 keeps what it showed";
  EXPECT_EQ(backend.pausedMilliseconds, 500);
  EXPECT_TRUE(backend.keys.empty()) << "the key was read";
}

TEST_F(MainTest, NoStartupRecordReportsBeforeAnythingIsDrawn) {
  backend.whenIdle = [&] { backend.PushKeys({"x"}); };
  const Outcome outcome = RunProgram(backend);
  EXPECT_EQ(outcome.exitCode, 255);
  EXPECT_FALSE(backend.started) << "nothing drawn";
  EXPECT_EQ(backend.plainText, "\r\n" + kReportFileNotFound + "\r\n\r\nHit any key to return to system\r\n");
  EXPECT_FALSE(FileExists("rwc.cnf"));
}

TEST_F(MainTest, NoStartupRecordWithRedirectedOutputWritesTheReportBytesAndDoesNotWait) {
  backend.outputIsConsole = false;
  const Outcome outcome = RunProgram(backend);
  EXPECT_EQ(outcome.exitCode, 255);
  EXPECT_EQ(backend.standardOutput, "\r\n" + kReportFileNotFound + "\r\n");
  EXPECT_EQ(backend.pausedMilliseconds, 0);
}

TEST_F(MainTest, TheReportOmitsThePromptWhenStandardInputIsRedirected) {
  backend.inputIsConsole = false;
  const Outcome outcome = RunProgram(backend);
  EXPECT_EQ(outcome.exitCode, 255);
  EXPECT_EQ(backend.plainText, "\r\n" + kReportFileNotFound + "\r\n");
}

TEST_F(MainTest, AHangUpAtTheReportsPromptEndsTheRunAsAnyHangUpDoes) {
  const Outcome outcome = RunProgram(backend);
  EXPECT_EQ(outcome.exitCode, 129);
}

TEST_F(MainTest, AHangUpEndsTheRunWithoutSavingOrStarting) {
  WriteStartupRecord();
  WriteMainProgram();
  const Outcome outcome = Run({kTab, kRight});
  EXPECT_EQ(outcome.exitCode, 129);
  EXPECT_FALSE(outcome.mainProgram.has_value());
  EXPECT_FALSE(FileExists("rwc.cnf"));
  EXPECT_EQ(backend.finishes, 1);
}

TEST_F(MainTest, ThePleaseWaitBox) {
  struct Case { std::string scheme; Cell lastCell; };
  const Case cases[] = {{"1", {' ', 0, 1}}, {"3", {' ', 7, 7}}, {"7", {' ', 0, 7}}};
  for (const Case& c : cases) {
    SCOPED_TRACE("scheme \"" + c.scheme + "\"");
    ResetState();
    AttachBackend(&backend);
    screenScheme = c.scheme;
    SelectPalette();
    DrawBackdrop();
    ShowPleaseWaitBox();
    EXPECT_EQ(Row(14, 20, 60), std::string(41, ' '));
    EXPECT_EQ(Row(15, 20, 60), "          Please wait: Working           ");
    EXPECT_EQ(Row(16, 20, 60), std::string(41, ' '));
    EXPECT_EQ(At(15, 30), (Cell{'P', 7, 0}));
    EXPECT_EQ(At(15, 42), (Cell{' ', 23, 0}));
    EXPECT_EQ(At(15, 43), (Cell{'W', 23, 0})) << "blinking light grey";
    EXPECT_EQ(At(15, 50), (Cell{' ', 7, 0}));
    EXPECT_EQ(At(14, 19).ch, kShade);
    EXPECT_EQ(At(25, 80), c.lastCell);
  }
}

}  // namespace
}  // namespace nuva
