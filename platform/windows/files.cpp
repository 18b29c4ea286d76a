#include "platform/files.h"

#include <vector>

#include "platform/drives.h"
#include "platform/windows/win32.h"

namespace nuva {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr std::wstring_view kDeviceNamespace = LR"(\\.\)";
// The attributes a replaced file keeps; read-only never gets this far.
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
constexpr int kTemporaryNameTries = 100;

HANDLE AsHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// The absolute form of `path`; a device name (NUL, CON, COM1, "nul.txt" on older systems)
// comes back in the device namespace, \\.\NUL.
std::wstring FullPath(const std::wstring& path) {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (length == 0) return {};
    if (length < buffer.size()) return std::wstring(buffer.data(), length);
    buffer.resize(length);
  }
}

// The path of the file an open handle stands for, symbolic links resolved; empty when the
// system cannot tell.
std::wstring FinalPath(HANDLE handle) {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return {};
    if (length < buffer.size()) return std::wstring(buffer.data(), length);
    buffer.resize(length);
  }
}

// The file that is to be replaced: it must be a file on a disk that this user may write.
// Sets `path` to the file a symbolic link at `path` points to, and `attributes` to the
// attributes the new file is to have.
std::optional<Failure> CheckTarget(std::wstring& path, DWORD& attributes) {
  attributes = FILE_ATTRIBUTE_NORMAL;
  const DWORD found = GetFileAttributesW(path.c_str());
  if (found == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? std::nullopt : std::optional(FailureFromWin32(error));
  }
  if (found & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) return Failure::kAccessError;
  // Opened for writing, which truncates nothing, to learn whether this user may write it.
  const HANDLE existing = CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
  if (existing == INVALID_HANDLE_VALUE) return FailureFromWin32(GetLastError());
  const DWORD type = GetFileType(existing);
  const std::wstring final = FinalPath(existing);
  CloseHandle(existing);
  if (type != FILE_TYPE_DISK) return Failure::kBadFileMode;
  if (!final.empty()) path = final;
  if (found & kKeptAttributes) attributes = found & kKeptAttributes;
  return std::nullopt;
}

// A new file beside `path`, named after it, opened for writing; `temporary` is set to its path.
HANDLE CreateTemporary(const std::wstring& path, DWORD attributes, std::wstring& temporary) {
  const auto slash = path.find_last_of(L"\\/");
  const std::wstring directory = path.substr(0, slash + 1);
  const std::wstring base = path.substr(slash + 1);
  const std::wstring stem = directory + L"." + base + L"." + std::to_wstring(GetCurrentProcessId()) + L"-";
  for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    temporary = stem + std::to_wstring(attempt) + L".tmp";
    const HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, attributes, nullptr);
    if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return file;
  }
  SetLastError(ERROR_FILE_EXISTS);
  return INVALID_HANDLE_VALUE;
}

}  // namespace

// --- Replacing --------------------------------------------------------------

std::optional<Failure> ReplaceFile(const std::string& requested, std::string_view bytes) {
  if (const auto failure = DriveFailureOf(requested)) return failure;
  const QuietDriveErrors quiet;
  std::wstring path = FullPath(Widen(requested));
  if (path.empty()) return FailureFromWin32(GetLastError());
  if (path.starts_with(kDeviceNamespace)) return Failure::kBadFileMode;  // never replaced
  DWORD attributes = FILE_ATTRIBUTE_NORMAL;
  if (const auto failure = CheckTarget(path, attributes)) return failure;

  std::wstring temporary;
  const HANDLE file = CreateTemporary(path, attributes, temporary);
  if (file == INVALID_HANDLE_VALUE) return FailureFromWin32(GetLastError());
  auto fail = [&](DWORD error) {
    DeleteFileW(temporary.c_str());
    return FailureFromWin32(error);
  };
  DWORD error = WriteAll(file, bytes);
  if (error == 0 && !FlushFileBuffers(file)) error = GetLastError();
  if (!CloseHandle(file) && error == 0) error = GetLastError();
  if (error != 0) return fail(error);
  if (beforeReplaceRename) {
    if (const int hooked = beforeReplaceRename(Narrow(temporary))) return fail(static_cast<DWORD>(hooked));
  }
  if (!MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return fail(GetLastError());
  }
  return std::nullopt;
}

// --- Reading ----------------------------------------------------------------

std::optional<Failure> InputFile::Open(const std::string& path) {
  Close();
  if (const auto failure = DriveFailureOf(path)) return failure;
  const QuietDriveErrors quiet;
  const HANDLE file = CreateFileW(Widen(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return FailureFromWin32(GetLastError());
  // A device (NUL, CON, a serial line) or a pipe may never end or wait for ever.
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    return Failure::kBadFileMode;
  }
  handle_ = reinterpret_cast<std::intptr_t>(file);
  return std::nullopt;
}

void InputFile::CloseSystemHandle() { CloseHandle(AsHandle(handle_)); }

std::optional<Failure> InputFile::ReadBlock(std::size_t& got) {
  DWORD read = 0;
  if (ReadFile(AsHandle(handle_), buffer_.data(), static_cast<DWORD>(buffer_.size()), &read, nullptr)) {
    got = read;
    return std::nullopt;
  }
  const DWORD error = GetLastError();
  if (error != ERROR_HANDLE_EOF && error != ERROR_BROKEN_PIPE) return FailureFromWin32(error);
  got = 0;  // the end
  return std::nullopt;
}

}  // namespace nuva
