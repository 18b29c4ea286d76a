/*
 * Tests the translation between Windows and the program: error codes into DOS-style messages, and
 * UTF-8 paths into UTF-16 and back. A table covers error codes directly, and a second group
 * provokes real errors with CreateFileW, to show that the codes the system gives lead to the same
 * messages. The text tests convert each sample in both directions and then round trip, so a fault
 * in one direction can't hide behind the other.
 */
#include "platform/windows/win32.h"

#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace nuva {
namespace {

using namespace test;
namespace fs = std::filesystem;

constexpr DWORD kDiskQuotaExceeded = 1295;

// Goes the whole way from code to Failure to text. Returning a std::string makes EXPECT_EQ compare
// characters, not addresses, against the const char* in the table.
std::string MessageOf(DWORD error) { return std::string(FailureMessage(FailureFromWin32(error))); }

// Errors a file step cannot be made to meet on purpose: a drive without its disk, a full or
// write-protected disk, bad sectors.
TEST(Win32FailureTest, EachSystemErrorGivesTheMessageOfItsDosMeaning) {
  struct Case {
    const char* name;
    DWORD error;
    const char* message;
  };
  // Many codes share one message, as a missing file, a missing folder and a missing share all give
  // "File not found". The last rows fix the fallback: a code without a file meaning, or an unknown
  // number such as 0xDEAD, becomes "Device I/O error".
  const Case cases[] = {
      {"file not found", ERROR_FILE_NOT_FOUND, "File not found"},
      {"path not found", ERROR_PATH_NOT_FOUND, "File not found"},
      {"invalid name", ERROR_INVALID_NAME, "File not found"},
      {"bad path name", ERROR_BAD_PATHNAME, "File not found"},
      {"network path not found", ERROR_BAD_NETPATH, "File not found"},
      {"network share not found", ERROR_BAD_NET_NAME, "File not found"},
      {"access denied", ERROR_ACCESS_DENIED, "Path/File access error"},
      {"a directory", ERROR_DIRECTORY, "Path/File access error"},
      {"read-only file", ERROR_FILE_READ_ONLY, "Path/File access error"},
      {"sharing violation", ERROR_SHARING_VIOLATION, "Permission denied"},
      {"lock violation", ERROR_LOCK_VIOLATION, "Permission denied"},
      {"write-protected disk", ERROR_WRITE_PROTECT, "Permission denied"},
      {"too many open files", ERROR_TOO_MANY_OPEN_FILES, "Too many files"},
      {"disk full", ERROR_DISK_FULL, "Disk full"},
      {"disk full while writing", ERROR_HANDLE_DISK_FULL, "Disk full"},
      {"disk quota exceeded", kDiskQuotaExceeded, "Disk full"},
      {"drive not ready", ERROR_NOT_READY, "Disk not ready"},
      {"no such drive", ERROR_INVALID_DRIVE, "Disk not ready"},
      {"no disk in the drive", ERROR_NO_MEDIA_IN_DRIVE, "Disk not ready"},
      {"unknown medium", ERROR_UNRECOGNIZED_MEDIA, "Disk not ready"},
      {"device gone", ERROR_DEV_NOT_EXIST, "Disk not ready"},
      {"data error (CRC)", ERROR_CRC, "Disk-media error"},
      {"sector not found", ERROR_SECTOR_NOT_FOUND, "Disk-media error"},
      {"seek error", ERROR_SEEK, "Disk-media error"},
      {"not a DOS disk", ERROR_NOT_DOS_DISK, "Disk-media error"},
      {"bad format", ERROR_BAD_FORMAT, "Device I/O error"},
      {"write fault", ERROR_WRITE_FAULT, "Device I/O error"},
      {"read fault", ERROR_READ_FAULT, "Device I/O error"},
      {"general failure", ERROR_GEN_FAILURE, "Device I/O error"},
      {"an error of no file meaning", ERROR_INVALID_FUNCTION, "Device I/O error"},
      {"an unknown error number", 0xDEAD, "Device I/O error"},
  };
  for (const Case& c : cases) EXPECT_EQ(MessageOf(c.error), c.message) << c.name << " (" << c.error << ")";
}

// The errors that the system itself gives for what users run into.
class Win32ErrorsTest : public ProgramTest {
 protected:
  // The failure message of opening `name` as given, or "opened".
  static std::string OpenFailure(const std::wstring& name, DWORD access, DWORD share = FILE_SHARE_READ) {
    // OPEN_EXISTING makes a missing name fail instead of creating the file, so the helper leaves
    // the directory unchanged.
    const HANDLE file = CreateFileW(name.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // GetLastError is read straight after the failed call, because a later system call could
    // overwrite the code.
    if (file == INVALID_HANDLE_VALUE) return MessageOf(GetLastError());
    CloseHandle(file);
    return "opened";
  }
};

TEST_F(Win32ErrorsTest, TheSystemsOwnErrorsGiveTheirMessages) {
  WriteFile("rwc.cnf", "old\r\n");
  fs::create_directory("folder");
  EXPECT_EQ(OpenFailure(L"missing.cnf", GENERIC_READ), "File not found");
  // A missing folder gives a different system code from a missing file, path not found instead of
  // file not found, but the message must be the same.
  EXPECT_EQ(OpenFailure(L"nowhere\\rwc.cnf", GENERIC_READ), "File not found");
  // CreateFileW refuses a directory with access denied unless it is given
  // FILE_FLAG_BACKUP_SEMANTICS, which the helper does not pass.
  EXPECT_EQ(OpenFailure(L"folder", GENERIC_WRITE), "Path/File access error");

  const HANDLE held = CreateFileW(L"rwc.cnf", GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(OpenFailure(L"rwc.cnf", GENERIC_READ), "Permission denied") << "another program holds it";
  CloseHandle(held);
  // The same open succeeds once the handle is closed, which shows that the refusal above came from
  // the sharing conflict and not from the file itself.
  EXPECT_EQ(OpenFailure(L"rwc.cnf", GENERIC_READ), "opened");
}

TEST(Win32TextTest, Utf8AndUtf16PathsConvertBothWaysUnchanged) {
  struct Case {
    std::string utf8;
    std::wstring utf16;
  };
  const Case cases[] = {
      {"", L""},
      {"rwc.cnf", L"rwc.cnf"},
      {"B:\\rwc.cnf", L"B:\\rwc.cnf"},
      {"C:\\Users\\J\xc3\xa9r\xc3\xb4me\\rwc.cnf", L"C:\\Users\\J\u00e9r\u00f4me\\rwc.cnf"},
      {"\xc3\x87\xc3\xbc\xc3\xa9 \xe2\x96\x91\xe2\x95\x94", L"\u00c7\u00fc\u00e9 \u2591\u2554"},
      {"\xe6\x95\xb0\xe6\x8d\xae", L"\u6570\u636e"},
      {"\xf0\x9f\x98\x80.cnf", L"\xd83d\xde00.cnf"},  // one character, two UTF-16 units
      {std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
  };
  for (const Case& c : cases) {
    const std::wstring wide = Widen(c.utf8);
    EXPECT_TRUE(wide == c.utf16) << "Widen(\"" << Shown(c.utf8) << "\") has " << wide.size() << " units";
    // Narrow starts here from the table's own UTF-16 text, so it is checked apart from Widen; the
    // next line checks the two together.
    EXPECT_EQ(Shown(Narrow(c.utf16)), Shown(c.utf8));
    EXPECT_EQ(Shown(Narrow(wide)), Shown(c.utf8));
  }
}

}  // namespace
}  // namespace nuva
