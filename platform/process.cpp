#include "platform/process.h"
namespace nuva {
std::string DriveLetterOfPath(std::string_view) { return "C"; }
std::string CurrentDriveLetter() { return "C"; }
std::optional<Failure> LocateMainProgram(std::string_view, std::string&) { return Failure::kFileNotFound; }
int ReplaceWithMainProgram(const std::string&, const std::vector<std::string>&) { return 255; }
}
