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
constexpr std::string_view kPleaseWaitLine = "          Please wait:                   ";

}  // namespace

void ShowPleaseWaitBox() {
  SetColors(kLightGrey, kBlack);
  MoveCursor(14, 20);
  WriteText(std::string(41, ' '));
  MoveCursor(15, 20);
  WriteText(kPleaseWaitLine);
  MoveCursor(16, 20);
  WriteText(std::string(41, ' '));
  SetColors(kLightGrey + kBlink, kBlack);
  MoveCursor(15, 42);
  WriteText(" Working");
  if (MonoScheme()) SetColors(kLightGrey, kLightGrey);
  else SetColors(palette.inkText, palette.paperBackdrop);
  MoveCursor(25, 80);
  WriteText(" ");
}

void Main() {
  // helpLines and orderSeen are program-wide tables; they start empty and zero. The help
  // viewer fills the lines it shows each time it opens and shows no other, so they are not
  // padded here: 160 padded lines were 160 allocations before the first picture.
  orderSeen.fill(0);
  driveLetter = CurrentDriveLetter();
  activeHandler = ErrorHandler::kStartupFileError;
  ReadStartupRecord();
  ShowStartScreen();
  RunFocusCycle();
  // The hand-over's checks report to the handler that fits how the user left: after a save
  // the fatal one, so that a main program that cannot be started is reported; after Esc or
  // Cancel the lenient one, so that the program then ends quietly with exit code 0.
  activeHandler = keyToken == KeyToken::ent ? ErrorHandler::kStartupFileError : ErrorHandler::kSettingsOpenError;

  SetColors(palette.inkText, palette.paperBackdrop);
  MoveCursor(25, 80);
  WriteText(std::string(1, static_cast<char>(kShade)));
  if (driveLetter == "A") ShowPleaseWaitBox();

  RunStep([] { StartMainProgram("nuva"); });
  // Only reached when the main program could not be started after leaving without saving.
  MoveCursor(10, 25);
  throw ProgramEnd{0};
}

void ShowStartScreen() {
  LoadSettings();
  screenScheme = colorCode.empty() ? " " : colorCode.substr(0, 1);
  SelectPalette();
  DrawBackdrop();
}

void StartMainProgram(std::string_view name) {
  std::string path;
  if (const auto failure = LocateMainProgram(name, path)) RaiseFailure(*failure);
  throw MainProgramStart{path};
}

Outcome RunProgram(Backend& backend, const std::vector<std::string>& tail) {
  AttachBackend(&backend);
  ResetState();
  commandTail = tail;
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
