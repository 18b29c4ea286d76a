// Drive letters: the current drive, and the data files on the root of drive B.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/failure_kinds.h"

namespace nuva {

// The drive letter (upper case) that a directory path stands for.
std::string DriveLetterOfPath(std::string_view path);
// The drive letter of the current directory.
std::string CurrentDriveLetter();
// The path of the file `name` in the root directory of drive B.
std::string DriveBFile(std::string_view name);
// Disk not ready when `path` lies on a drive that holds no disk; otherwise nothing.
std::optional<Failure> DriveFailureOf(const std::string& path);

}  // namespace nuva
