#include "display/error_report.h"

#include <gtest/gtest.h>

#include <string>

#include "core/colors.h"
#include "core/state.h"
#include "display/console.h"
#include "support/test_support.h"

namespace nuva {
namespace {

using namespace test;

class ErrorReportTest : public ProgramTest {
 protected:
  // A taken-over screen of dots in black on cyan, the cursor where the fatal handler puts it.
  void DrawDots() {
    SetScreenSize(kScreenColumns, kScreenRows);
    SetColors(kBlack, kCyan);
    for (int row = 1; row < kScreenRows; ++row) {
      MoveCursor(row, 1);
      WriteText(std::string(kScreenColumns, '.'));
    }
    MoveCursor(10, 25);
  }
};

// Where standard input and output go decides where the report goes and whether it waits.
TEST_F(ErrorReportTest, TheReportGoesWhereStandardOutputGoesAndWaitsOnlyForAUserAtTheConsole) {
  struct Case { const char* what; bool inputIsConsole; bool outputIsConsole; bool onScreen; bool waits; };
  const Case cases[] = {
      {"both the console", true, true, true, true},
      {"input redirected", false, true, true, false},
      {"output redirected", true, false, false, false},
  };
  const std::string line = ReportLine("Disk full");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    backend = MemoryBackend{};
    ResetState();
    AttachBackend(&backend);
    backend.inputIsConsole = c.inputIsConsole;
    backend.outputIsConsole = c.outputIsConsole;
    DrawDots();
    backend.PushKeys({"a"});  // typed before the report: never taken as the answer
    bool waited = false;
    backend.whenIdle = [&] {
      waited = true;
      backend.PushKeys({"b"});
    };
    ShowErrorReport("Disk full");
    backend.whenIdle = nullptr;

    EXPECT_EQ(waited, c.waits);
    EXPECT_EQ(backend.pausedMilliseconds, c.waits ? kReportPauseMilliseconds : 0);
    EXPECT_EQ(Row(12), std::string(kScreenColumns, '.')) << "the row between keeps what it showed";
    if (c.onScreen) {
      EXPECT_EQ(Row(11, 1, static_cast<int>(line.size())), line) << Dump();
      EXPECT_EQ(At(11, 1), (Cell{static_cast<std::uint8_t>(line[0]), kBlack, kCyan})) << "the cell's own colours";
      EXPECT_EQ(Row(13, 1, 31) == "Hit any key to return to system", c.waits) << Dump();
      EXPECT_TRUE(backend.standardOutput.empty());
    } else {
      EXPECT_EQ(backend.standardOutput, RedirectedReport("Disk full"));
      EXPECT_EQ(Row(11), std::string(kScreenColumns, '.')) << "nothing on the screen";
    }
  }
}

}  // namespace
}  // namespace nuva
