#include "platform/process.h"

#include "core/ascii.h"
#include "platform/windows/command_line.h"
#include "platform/windows/win32.h"

namespace nuva {
namespace {

constexpr std::string_view kProgramExtension = ".EXE";
constexpr DWORD kLostExitCode = 255;  // when the main program's cannot be read

// The run-time errors of a late failure of the start, by the Win32 error of CreateProcessW.
struct LateFailure {
  DWORD error;
  StartFailure failure;
};
constexpr LateFailure kLateFailures[] = {
    {ERROR_NOT_ENOUGH_MEMORY, StartFailure::kNotEnoughMemory},
    {ERROR_OUTOFMEMORY, StartFailure::kNotEnoughMemory},
    {ERROR_COMMITMENT_LIMIT, StartFailure::kNotEnoughMemory},
    {ERROR_BAD_EXE_FORMAT, StartFailure::kBadFormat},
    {ERROR_BAD_FORMAT, StartFailure::kBadFormat},
    {ERROR_EXE_MACHINE_TYPE_MISMATCH, StartFailure::kBadFormat},
    {ERROR_EXE_MARKED_INVALID, StartFailure::kBadFormat},
    {ERROR_INVALID_EXE_SIGNATURE, StartFailure::kBadFormat},
    {ERROR_BAD_ENVIRONMENT, StartFailure::kBadEnvironment},
    {ERROR_FILENAME_EXCED_RANGE, StartFailure::kBadEnvironment},  // the command line is too long
};

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// While the main program runs, Ctrl+C and Ctrl+Break are the main program's business:
// this program stays to pass its exit code on.
BOOL WINAPI LeaveBreaksToTheMainProgram(DWORD event) {
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
}

}  // namespace

// Handles are not handed out by lowest number: a missing standard handle is never taken by a
// file of the program's own, and the console is opened by name.
void OpenClosedStandardFiles() {}

std::wstring_view CommandTailOf(std::wstring_view commandLine) {
  bool quoted = false;
  std::size_t end = 0;
  for (; end < commandLine.size(); ++end) {
    const wchar_t c = commandLine[end];
    if (c == L'"') quoted = !quoted;
    else if (!quoted && IsBlank(c)) break;
  }
  return commandLine.substr(end);
}

std::wstring MainProgramCommandLine(std::wstring_view path, std::wstring_view tail) {
  std::wstring line = L"\"";
  line += path;
  line += L"\"";
  if (!tail.empty() && !IsBlank(tail.front())) line += L' ';
  line += tail;
  return line;
}

// The file system matches names without regard to case; the name found is the one on disk.
std::optional<Failure> LocateMainProgram(std::string_view name, std::string& path) {
  const std::wstring wanted = Widen(AsciiUpper(std::string(name) + std::string(kProgramExtension)));
  const auto directory = CurrentDirectory();
  if (!directory) return FailureFromWin32(GetLastError());
  std::wstring full = *directory;
  if (!full.empty() && full.back() != L'\\') full += L'\\';

  const QuietDriveErrors quiet;
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW((full + wanted).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return FailureFromWin32(GetLastError());
  FindClose(search);
  full += found.cFileName;
  if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return Failure::kBadFileMode;

  const HANDLE file = CreateFileW(full.c_str(), GENERIC_READ | GENERIC_EXECUTE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return FailureFromWin32(GetLastError());
  const DWORD type = GetFileType(file);
  CloseHandle(file);
  if (type != FILE_TYPE_DISK) return Failure::kBadFileMode;
  path = Narrow(full);
  return std::nullopt;
}

// Windows cannot replace a process by another: the main program is started in this console
// with this program's environment and handles, and this program waits for it and ends with
// its exit code. The tail is taken from the command line as the system holds it, so that
// it goes on exactly as it arrived; `tail`, the same arguments split, is not needed here.
HandOverEnd ReplaceWithMainProgram(const std::string& path, const std::vector<std::string>&) {
  const std::wstring program = Widen(path);
  std::wstring commandLine = MainProgramCommandLine(program, CommandTailOf(GetCommandLineW()));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  SetConsoleCtrlHandler(LeaveBreaksToTheMainProgram, TRUE);
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &started)) {
    const DWORD error = GetLastError();
    SetConsoleCtrlHandler(LeaveBreaksToTheMainProgram, FALSE);
    for (const LateFailure& late : kLateFailures) {
      if (late.error == error) return {0, late.failure};
    }
    return {0, StartFailure::kOther};
  }
  CloseHandle(started.hThread);
  WaitForSingleObject(started.hProcess, INFINITE);
  DWORD exitCode = kLostExitCode;
  GetExitCodeProcess(started.hProcess, &exitCode);
  CloseHandle(started.hProcess);
  return {static_cast<int>(exitCode), std::nullopt};
}

}  // namespace nuva
