#include "lifecycle/main.h"

#include <cstdio>

#include "core/state.h"
#include "display/console.h"
#include "display/palette.h"
#include "display/screens.h"
#include "editing/focus_cycle.h"
#include "datafiles/error_handlers.h"
#include "datafiles/settings.h"
#include "platform/drives.h"
#include "platform/process.h"

namespace nuva {
namespace {

constexpr int kTerminalGoneExitCode = 129;
constexpr int kLateFailureExitCode = 255;

}  // namespace

void Main() {
  driveLetter = CurrentDriveLetter();
  activeHandler = ErrorHandler::kStartupFileError;
  ReadStartupRecord();
  LoadSettings();
  screenScheme = colorCode.empty() ? " " : colorCode.substr(0, 1);
  SelectPalette();
  DrawBackdrop();
  RunFocusCycle();
  // The hand-over's checks report to the handler that fits how the user left: after a save
  // the fatal one, so that a main program that cannot be started is reported; after Esc or
  // Cancel the lenient one, so that the program then ends quietly with exit code 0.
  activeHandler = keyToken == KeyToken::ent ? ErrorHandler::kStartupFileError : ErrorHandler::kSettingsOpenError;

  SetColors(palette.inkText, palette.paperBackdrop);
  MoveCursor(kLastCellRow, kLastCellColumn);
  WriteText(std::string(1, static_cast<char>(kShade)));
  if (driveLetter == "A") ShowPleaseWaitBox();

  RunStep([] { StartMainProgram("nuva"); });
  // Only reached when the main program could not be started after leaving without saving.
  MoveCursor(kReportRow, kReportColumn);
  throw ProgramEnd{0};
}

void StartMainProgram(std::string_view name) {
  std::string path;
  if (const auto failure = LocateMainProgram(name, path)) RaiseFailure(*failure);
  throw MainProgramStart{path};
}

Outcome RunProgram(Backend& backend) {
  AttachBackend(&backend);
  ResetState();
  Outcome outcome;
  try {
    Main();
  } catch (const ProgramEnd& end) {
    outcome.exitCode = end.exitCode;
  } catch (const MainProgramStart& start) {
    outcome.mainProgram = start.path;
  } catch (const TerminalGone&) {
    outcome.exitCode = kTerminalGoneExitCode;  // nobody is left at the terminal: nothing is saved or started
  } catch (const TerminalUnavailable& unavailable) {
    backend.Finish();
    std::fputs(("nuvasetup: " + unavailable.message + "\n").c_str(), stderr);
    outcome.exitCode = 255;
  }
  // The last picture, the "Please wait" box among it, is on the screen before the end.
  try {
    if (outcome.exitCode != kTerminalGoneExitCode) FlushConsole();
  } catch (const TerminalGone&) {
    outcome = Outcome{kTerminalGoneExitCode, std::nullopt};
  }
  backend.Finish();
  return outcome;
}

int HandOver(Backend& backend, const std::string& path, const std::vector<std::string>& tail) {
  const HandOverEnd end = ReplaceWithMainProgram(path, tail);
  if (!end.failure) return end.exitCode;
  backend.WriteStandardOutput(StartFailureMessage(*end.failure));
  return kLateFailureExitCode;
}

}  // namespace nuva
