// The program's entry and whole run, from the start-up record to the hand-over.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "display/console.h"

namespace nuva {

// How a run ended: an exit code, or the main program to replace this one.
struct Outcome {
  int exitCode = 0;
  std::optional<std::string> mainProgram;  // full path, when the hand-over is due
};

// Runs Main on `backend` with the command-line tail, and ends in one place: the terminal is
// restored before this returns, whatever ended the run.
Outcome RunProgram(Backend& backend, const std::vector<std::string>& tail);

// The steps of the run. Ends by throwing ProgramEnd or MainProgramStart.
void Main();

// The "Please wait" box shown while the main program starts from drive A.
void ShowPleaseWaitBox();

// Checks the main program `name`.EXE; on success ends the run with MainProgramStart.
// A failed check goes to the active handler.
void StartMainProgram(std::string_view name);

}  // namespace nuva
