// Process services: replacing this program by the main program.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/failure_kinds.h"

namespace nuva {

// Finds `name` plus ".EXE" in the current directory (the name matched without regard to
// case) and checks that it can be started. Sets `path` to its full path (or, where the current
// directory cannot be told, to "./" and its name), or returns the failure.
std::optional<Failure> LocateMainProgram(std::string_view name, std::string& path);

// Replaces this process by the program at `path`, a file of the current directory, with
// `path` as its first argument, then the command-line tail, and this program's environment.
// A path too long for the system starts it by its name in the current directory. Returns
// only when that fails late: then it has printed the run-time error message, and returns the
// exit code to end with.
int ReplaceWithMainProgram(const std::string& path, const std::vector<std::string>& tail);

}  // namespace nuva
