// Process services: replacing this program by the main program.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/failure_kinds.h"

namespace nuva {

// Opens each standard file (input, output, error) that the program was started without on
// the null device, before anything else is opened: no file of the program's own then takes
// its number and passes for it (the terminal for standard output, say).
void OpenClosedStandardFiles();

// Finds `name` plus ".EXE" in the current directory (the name matched without regard to
// case) and checks that it can be started. Sets `path` to its full path (or, where the current
// directory cannot be told, to "./" and its name), or returns the failure.
std::optional<Failure> LocateMainProgram(std::string_view name, std::string& path);

// How a hand-over came back: where the system cannot replace a process, the main program ran
// and ended with `exitCode`; otherwise it could not be started, and `failure` says why.
struct HandOverEnd {
  int exitCode;
  std::optional<StartFailure> failure;
};

// Replaces this process by the program at `path`, a file of the current directory, with
// `path` as its first argument, then the command-line tail, and this program's environment.
// A path too long for the system starts it by its name in the current directory. Returns
// only when that fails late, or where the main program can only run beside this one.
HandOverEnd ReplaceWithMainProgram(const std::string& path, const std::vector<std::string>& tail);

}  // namespace nuva
