#include "platform/drives.h"

#include "core/ascii.h"
#include "platform/windows/win32.h"

namespace nuva {
namespace {

constexpr std::string_view kDefaultDrive = "C";
constexpr std::string_view kLongPathPrefix = R"(\\?\)";

// The drive letter a path starts with ("b:\rwc.cnf", "B:rwc.cnf", "\\?\B:\rwc.cnf"), if any.
std::optional<char> LetterOf(std::string_view path) {
  if (path.starts_with(kLongPathPrefix)) path.remove_prefix(kLongPathPrefix.size());
  if (path.size() >= 2 && IsAsciiLetter(path[0]) && path[1] == ':') return AsciiUpper(path[0]);
  return std::nullopt;
}

}  // namespace

// A network path (\\server\share) has no letter and counts as drive C, as any other path does.
std::string DriveLetterOfPath(std::string_view path) {
  const auto letter = LetterOf(path);
  return letter ? std::string(1, *letter) : std::string(kDefaultDrive);
}

std::string CurrentDriveLetter() {
  const auto directory = CurrentDirectory();
  return directory ? DriveLetterOfPath(Narrow(*directory)) : std::string(kDefaultDrive);
}

std::string DriveBFile(std::string_view name) { return "B:\\" + std::string(name); }

// A drive "holds no disk" when its root cannot be reached: no such drive, or a removable
// drive without its medium.
std::optional<Failure> DriveFailureOf(const std::string& path) {
  const auto letter = LetterOf(path);
  if (!letter) return std::nullopt;
  const wchar_t root[] = {static_cast<wchar_t>(*letter), L':', L'\\', L'\0'};
  const QuietDriveErrors quiet;
  const DWORD attributes = GetFileAttributesW(root);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return Failure::kDiskNotReady;
  }
  return std::nullopt;
}

}  // namespace nuva
