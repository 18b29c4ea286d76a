#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "core/ascii.h"
#include "platform/posix/io.h"

extern char** environ;

namespace nuva {
namespace {

constexpr std::string_view kProgramExtension = ".EXE";
constexpr mode_t kAnyExecuteBit = S_IXUSR | S_IXGRP | S_IXOTH;

// The run-time errors of a late failure of the replacement, by the errno of execve.
struct LateFailure {
  int error;
  StartFailure failure;
};
constexpr LateFailure kLateFailures[] = {
    {ENOMEM, StartFailure::kNotEnoughMemory},
    {ENOEXEC, StartFailure::kBadFormat},
    {E2BIG, StartFailure::kBadEnvironment},
};

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

// The name under which `wanted` stands in the current directory, matched without regard to
// case: the exact spelling if present, else the first match in byte order, so the choice never
// depends on the directory's order. `wanted` itself when nothing matches.
std::optional<Failure> FindIgnoringCase(const std::string& wanted, std::string& found) {
  found = wanted;
  DIR* directory = opendir(".");
  if (directory == nullptr) {
    if (errno == EMFILE || errno == ENFILE) return Failure::kTooManyFiles;
    return std::nullopt;  // a directory that cannot be listed may still be searched by name
  }
  bool matched = false;
  while (const dirent* entry = readdir(directory)) {
    const std::string_view name = entry->d_name;
    if (!SameIgnoringCase(name, wanted)) continue;
    if (name == wanted) {
      found = wanted;
      break;
    }
    if (!matched || name < found) found = name;
    matched = true;
  }
  closedir(directory);
  return std::nullopt;
}

}  // namespace

// open takes the lowest free number, so each closed one is filled in order.
void OpenClosedStandardFiles() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF && open("/dev/null", O_RDWR) < 0) return;
  }
}

std::optional<Failure> LocateMainProgram(std::string_view name, std::string& path) {
  const std::string wanted = AsciiUpper(std::string(name) + std::string(kProgramExtension));
  std::string entry;
  if (const auto failure = FindIgnoringCase(wanted, entry)) return failure;
  // Checked, as it is started, by its name in the current directory: that works at any
  // depth, where a full path longer than PATH_MAX reaches no call.
  const std::string relative = "./" + entry;

  struct stat status {};
  if (stat(relative.c_str(), &status) != 0) return FailureFromErrno(errno);
  if (!S_ISREG(status.st_mode)) return Failure::kBadFileMode;
  // Root passes every access test, but even root cannot run a file without an execute bit.
  if ((status.st_mode & kAnyExecuteBit) == 0) return Failure::kAccessError;
  if (access(relative.c_str(), R_OK | X_OK) != 0) return FailureFromErrno(errno);
  const int fd = open(relative.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return FailureFromErrno(errno);
  close(fd);
  // Its first argument is its full path. Where the current directory cannot be told (out of
  // reach of the root, or above a directory that may not be read), it is the name it is
  // started by, as a shell would hand it.
  const auto directory = CurrentDirectory();
  path = directory ? (*directory == "/" ? "" : *directory) + "/" + entry : relative;
  return std::nullopt;
}

HandOverEnd ReplaceWithMainProgram(const std::string& path, const std::vector<std::string>& tail) {
  // execve takes non-const pointers but does not write through them.
  std::vector<char*> arguments;
  arguments.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& argument : tail) arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);
  std::fflush(nullptr);
  // By the full path, so that a #! script is handed it as $0 too. A path too long for the
  // system (a directory deeper than PATH_MAX) starts it by its name in the current
  // directory, as it was checked; a script then sees that name.
  execve(path.c_str(), arguments.data(), environ);
  if (errno == ENAMETOOLONG) {
    const std::string relative = "./" + path.substr(path.rfind('/') + 1);
    execve(relative.c_str(), arguments.data(), environ);
  }
  const int error = errno;
  for (const LateFailure& late : kLateFailures) {
    if (late.error == error) return {0, late.failure};
  }
  return {0, StartFailure::kOther};
}

}  // namespace nuva
