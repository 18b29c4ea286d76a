// Process services: the current drive, and replacing this program by the main program.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lifecycle/failures.h"

namespace nuva {

// The drive letter a directory path stands for: "/x" or "/x/..." with one ASCII letter
// names drive X (upper-cased); every other path is drive C.
std::string DriveLetterOfPath(std::string_view path);
// The drive letter of the current directory.
std::string CurrentDriveLetter();

// Finds `name` plus ".EXE" in the current directory (the name matched without regard to
// case) and checks that it can be started. Sets `path` to its full path, or returns the failure.
std::optional<Failure> LocateMainProgram(std::string_view name, std::string& path);

// Replaces this process by the program at `path` with the command-line tail and this
// program's environment. Returns only when that fails late: then it has printed the
// run-time error message, and returns the exit code to end with.
int ReplaceWithMainProgram(const std::string& path, const std::vector<std::string>& tail);

}  // namespace nuva
