#include "platform/drives.h"

#include <sys/stat.h>

#include "core/ascii.h"
#include "platform/posix/io.h"

namespace nuva {
namespace {

constexpr std::string_view kDefaultDrive = "C";

// Drives are the single-letter directories of the root: "/x" or "/x/..." is on drive X.
bool OnLetterDrive(std::string_view path) {
  return path.size() >= 2 && path[0] == '/' && IsAsciiLetter(path[1]) &&
         (path.size() == 2 || path[2] == '/');
}

}  // namespace

std::string DriveLetterOfPath(std::string_view path) {
  return OnLetterDrive(path) ? std::string(1, AsciiUpper(path[1])) : std::string(kDefaultDrive);
}

std::string CurrentDriveLetter() {
  // A directory that cannot be told (removed, say) counts as drive C.
  const auto directory = CurrentDirectory();
  return directory ? DriveLetterOfPath(*directory) : std::string(kDefaultDrive);
}

std::string DriveBFile(std::string_view name) { return "/b/" + std::string(name); }

std::optional<Failure> DriveFailureOf(const std::string& path) {
  if (!OnLetterDrive(path)) return std::nullopt;
  struct stat status {};
  const std::string drive = path.substr(0, 2);
  if (stat(drive.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return Failure::kDiskNotReady;
  return std::nullopt;
}

}  // namespace nuva
