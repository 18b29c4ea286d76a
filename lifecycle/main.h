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

// Runs Main on `backend`, and ends in one place: the terminal is restored before this
// returns, whatever ended the run. The command-line tail is HandOver's alone.
Outcome RunProgram(Backend& backend);

// Hands over to the main program at `path` (RunProgram's outcome); returns only when the main
// program could not be started, or ran beside this one and ended, with the exit code to end
// with. A failed start prints its run-time error to standard output and ends with 255.
int HandOver(Backend& backend, const std::string& path, const std::vector<std::string>& tail);

// The steps of the run. Ends by throwing ProgramEnd or MainProgramStart.
void Main();

// Checks the main program `name`.EXE; on success ends the run with MainProgramStart.
// A failed check goes to the active handler.
void StartMainProgram(std::string_view name);

}  // namespace nuva
