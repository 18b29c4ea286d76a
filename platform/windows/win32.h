// Small Win32 services shared by the Windows console, files, drives and processes.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX  // std::min and std::max, not the macros
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// windows.h names the system's ReplaceFileW so; the program's own ReplaceFile is meant here.
#undef ReplaceFile

#include <optional>
#include <string>
#include <string_view>

#include "core/failure_kinds.h"

namespace nuva {

// The program's paths are UTF-8; the system's are UTF-16.
std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

// The failure of a Win32 call that failed with `error` (a GetLastError value).
Failure FailureFromWin32(DWORD error);

// Writes all of `bytes` to `handle`. Returns 0, or the Win32 error of the write that failed.
DWORD WriteAll(HANDLE handle, std::string_view bytes);

// The current directory, or nothing (GetLastError set) when it cannot be told.
std::optional<std::wstring> CurrentDirectory();

// Keeps the system from asking the user about a drive without a disk ("insert a disk")
// while it lives: the call fails with ERROR_NOT_READY instead, and the program reports it.
class QuietDriveErrors {
 public:
  QuietDriveErrors() { SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previous_); }
  ~QuietDriveErrors() { SetThreadErrorMode(previous_, nullptr); }
  QuietDriveErrors(const QuietDriveErrors&) = delete;
  QuietDriveErrors& operator=(const QuietDriveErrors&) = delete;

 private:
  DWORD previous_ = 0;
};

}  // namespace nuva
