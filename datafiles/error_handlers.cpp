#include "datafiles/error_handlers.h"

#include <string>

#include "core/state.h"
#include "display/console.h"
#include "display/dialog_map.h"
#include "display/error_report.h"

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
  MoveCursor(kReportRow, kReportColumn);
  ReportFatalError(failure);
}

void OnSettingsOpenError(Failure) {
  settingsMissing = true;
  throw StepAbandoned{};
}

void ReportFatalError(Failure failure) {
  ShowErrorReport(FailureMessage(failure));
  throw ProgramEnd{255};
}

}  // namespace nuva
