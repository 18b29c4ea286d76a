#include "datafiles/error_handlers.h"

#include <string>

#include "core/state.h"
#include "display/console.h"

namespace nuva {

void RaiseFailure(Failure failure) {
  switch (activeHandler) {
    case ErrorHandler::kStartupFileError: OnStartupFileError(failure);
    case ErrorHandler::kSettingsOpenError: OnSettingsOpenError(failure);
    case ErrorHandler::kNone: break;
  }
  ReportFatalError(failure);
}

void OnStartupFileError(Failure failure) {
  MoveCursor(10, 25);
  ReportFatalError(failure);
}

void OnSettingsOpenError(Failure) {
  settingsMissing = true;
  throw StepAbandoned{};
}

namespace {

// Report text goes where standard output goes: onto the screen, or as bytes into a file or pipe.
void WriteReport(std::string_view text) {
  Backend& backend = AttachedBackend();
  if (backend.StandardOutputIsConsole()) WriteReportText(text);
  else backend.WriteStandardOutput(text);
}

void DiscardPendingKeys() {
  while (PollKey()) {
  }
}

}  // namespace

void ReportFatalError(Failure failure) {
  WriteReport("\r\n");
  std::string line(FailureMessage(failure));
  line += " in line 0 of module ";
  line += kModuleName;
  line += " at address ";
  line += kReportAddress;
  WriteReport(line);
  WriteReport("\r\n");
  Backend& backend = AttachedBackend();
  if (backend.StandardInputIsConsole() && backend.StandardOutputIsConsole()) {
    WriteReport("\r\nHit any key to return to system");
    Pause(kReportPauseMilliseconds);
    // A terminal that goes away meanwhile ends the run as any hang-up does.
    DiscardPendingKeys();
    while (!WaitKey().IsKey()) {
      // a click is no key
    }
    DiscardPendingKeys();
    WriteReport("\r\n");
  }
  throw ProgramEnd{255};
}

}  // namespace nuva
