#include "platform/process.h"

#include "core/ascii.h"
#include "platform/windows/command_line.h"
#include "platform/windows/win32.h"

namespace nuva {
namespace {

constexpr std::string_view kProgramExtension = ".EXE";
constexpr int kLateFailureExitCode = 255;

// What a late failure of the start prints, by the Win32 error of CreateProcessW.
struct LateFailure {
  DWORD error;
  std::string_view message;
};
constexpr std::string_view kNoMemory = "\r\nrun-time error R6005\r\n- not enough memory on exec\r\n";
constexpr std::string_view kBadFormat = "\r\nrun-time error R6006\r\n- bad format on exec\r\n";
constexpr std::string_view kBadEnvironment = "\r\nrun-time error R6007\r\n- bad environment on exec\r\n";
constexpr LateFailure kLateFailures[] = {
    {ERROR_NOT_ENOUGH_MEMORY, kNoMemory},
    {ERROR_OUTOFMEMORY, kNoMemory},
    {ERROR_COMMITMENT_LIMIT, kNoMemory},
    {ERROR_BAD_EXE_FORMAT, kBadFormat},
    {ERROR_BAD_FORMAT, kBadFormat},
    {ERROR_EXE_MACHINE_TYPE_MISMATCH, kBadFormat},
    {ERROR_EXE_MARKED_INVALID, kBadFormat},
    {ERROR_INVALID_EXE_SIGNATURE, kBadFormat},
    {ERROR_BAD_ENVIRONMENT, kBadEnvironment},
    {ERROR_FILENAME_EXCED_RANGE, kBadEnvironment},  // the command line is too long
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
int ReplaceWithMainProgram(const std::string& path, const std::vector<std::string>&) {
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
      if (late.error == error) WriteAll(GetStdHandle(STD_OUTPUT_HANDLE), late.message);
    }
    return kLateFailureExitCode;
  }
  CloseHandle(started.hThread);
  WaitForSingleObject(started.hProcess, INFINITE);
  DWORD exitCode = kLateFailureExitCode;
  GetExitCodeProcess(started.hProcess, &exitCode);
  CloseHandle(started.hProcess);
  return static_cast<int>(exitCode);
}

}  // namespace nuva
