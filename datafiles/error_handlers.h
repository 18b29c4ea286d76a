// The failure model: a failing file step or program start hands control to
// the active error handler; nothing returns error codes. The program ends in
// one place (RunProgram), reached by the exceptions below.
#pragma once

#include <string>

#include "core/failure_kinds.h"

namespace nuva {

// The lenient handler abandoned the failed step: the step's caller goes on with the next one.
struct StepAbandoned {};

// The program ends with this exit code (the terminal is restored on the way out).
struct ProgramEnd {
  int exitCode;
};

// The checks have passed: the program is replaced by the main program at `path`.
struct MainProgramStart {
  std::string path;
};

// Hands a failure to the active handler. Never returns: it ends the program or abandons the step.
[[noreturn]] void RaiseFailure(Failure failure);

// The fatal handler: cursor to row 10, column 25, then the standard error report.
[[noreturn]] void OnStartupFileError(Failure failure);
// The lenient handler: notes that the settings are missing and abandons the failed step.
[[noreturn]] void OnSettingsOpenError(Failure failure);
// The standard error report (display/error_report.h draws it); ends the program with exit code 255.
[[noreturn]] void ReportFatalError(Failure failure);

// Runs one file step; when the lenient handler abandons it, carries on after it.
template <class Step>
void RunStep(Step step) {
  try {
    step();
  } catch (const StepAbandoned&) {
  }
}

}  // namespace nuva
