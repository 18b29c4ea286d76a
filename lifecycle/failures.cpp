#include "lifecycle/failures.h"

#include <cerrno>
#include <string>

#include "display/console.h"
#include "lifecycle/state.h"

namespace nuva {

std::string_view FailureMessage(Failure failure) {
  switch (failure) {
    case Failure::kFileNotFound: return "File not found";
    case Failure::kDiskNotReady: return "Disk not ready";
    case Failure::kPermissionDenied: return "Permission denied";
    case Failure::kAccessError: return "Path/File access error";
    case Failure::kTooManyFiles: return "Too many files";
    case Failure::kInputPastEnd: return "Input past end of file";
    case Failure::kOverflow: return "Overflow";
    case Failure::kDiskFull: return "Disk full";
    case Failure::kDiskMediaError: return "Disk-media error";
    case Failure::kDeviceIoError: return "Device I/O error";
    case Failure::kBadFileMode: return "Bad file mode";
  }
  return "Device I/O error";
}

Failure FailureFromErrno(int err) {
  switch (err) {
    case ENOENT: return Failure::kFileNotFound;
    case EACCES:
    case EPERM:
    case EISDIR: return Failure::kAccessError;
    case EROFS: return Failure::kPermissionDenied;
    case EMFILE:
    case ENFILE: return Failure::kTooManyFiles;
    case ENOSPC:
    case EDQUOT: return Failure::kDiskFull;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM: return Failure::kDiskNotReady;
    default: return Failure::kDeviceIoError;
  }
}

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
  settingsMissing = "y";
  throw StepAbandoned{};
}

namespace {

// Report text goes where standard output goes: onto the screen, or as bytes into a file or pipe.
void WriteReport(std::string_view text) {
  Backend& backend = ConsoleBackend();
  if (backend.StandardOutputIsConsole()) WriteReportText(text);
  else backend.WriteStandardOutput(text);
}

void DiscardPendingKeys() {
  while (!PollKey().empty()) {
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
  Backend& backend = ConsoleBackend();
  if (backend.StandardInputIsConsole() && backend.StandardOutputIsConsole()) {
    WriteReport("\r\nHit any key to return to system");
    backend.Pause(kReportPauseMilliseconds);
    // A terminal that goes away meanwhile ends the run as any hang-up does.
    DiscardPendingKeys();
    WaitKey();
    DiscardPendingKeys();
    WriteReport("\r\n");
  }
  throw ProgramEnd{255};
}

}  // namespace nuva
