/*
 * Checks how a path is tied to a drive letter, and what file calls report when that drive does not
 * exist. The expected letters come from a fixed table, while the current-drive and failure tests
 * ask Windows which drives it has, so they adapt to the machine. A path on an unmapped drive must
 * give the same message from the drive check, from opening and from replacing. Relative paths,
 * network shares and paths on the current drive must pass the drive check.
 */
#include "platform/drives.h"

#include <cctype>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/windows/win32.h"
#include "support/test_support.h"

namespace nuva {
namespace {

using namespace test;
namespace fs = std::filesystem;

std::string Message(const std::optional<Failure>& failure) {
  return failure ? std::string(FailureMessage(*failure)) : std::string("no failure");
}

// The drive letters the system has, and the first one it has not.
std::vector<char> MappedDrives() {
  std::vector<char> letters;
  // The result is a bit mask with bit 0 for A, so a value of 0xC has bits 2 and 3 set and gives C
  // and D.
  const DWORD drives = GetLogicalDrives();
  for (int i = 0; i < 26; ++i) {
    if (drives & (1u << i)) letters.push_back(static_cast<char>('A' + i));
  }
  return letters;
}

// The last letter the system has no drive for. From the end of the alphabet: the end-to-end
// tests map A and B in the same wine prefix while these tests may run.
std::optional<char> UnmappedDrive() {
  const DWORD drives = GetLogicalDrives();
  // Stopping at i = 2 keeps A and B out of the answer; with every letter from C to Z mapped the
  // result is empty and the caller has to skip.
  for (int i = 25; i >= 2; --i) {
    if (!(drives & (1u << i))) return static_cast<char>('A' + i);
  }
  return std::nullopt;
}

TEST(WindowsDriveLetterTest, APathNamesItsDriveOrCountsAsDriveC) {
  const std::pair<std::string, std::string> cases[] = {
      {"b:\\rwc.cnf", "B"},         {"B:rwc.cnf", "B"},       {"B:\\", "B"},
      {"a:", "A"},                  {"z:/x/y", "Z"},          {"C:\\Users\\x", "C"},
      {"\\\\?\\B:\\x", "B"},        {"\\\\?\\d:\\x", "D"},    {"\\\\server\\share\\x", "C"},
      {"\\\\?\\UNC\\server\\share\\x", "C"},                  {"rwc.cnf", "C"},
      {"sub\\rwc.cnf", "C"},        {"\\rwc.cnf", "C"},       {"", "C"},
      {"1:\\x", "C"},               {"\xc3\xa9:\\x", "C"},    {"b", "C"},
  };
  for (const auto& [path, letter] : cases) EXPECT_EQ(DriveLetterOfPath(path), letter) << "\"" << path << "\"";
}

TEST(WindowsDriveLetterTest, TheDataFilesOfDriveBAreInItsRoot) {
  EXPECT_EQ(DriveBFile("rwc.cnf"), "B:\\rwc.cnf");
  EXPECT_EQ(DriveLetterOfPath(DriveBFile("rwc.ovl")), "B");
}

class WindowsCurrentDriveTest : public ProgramTest {
 protected:
  void TearDown() override {
    // The test below ends in the root of some mapped drive, so the process returns to the test's
    // own directory before the base class tears down.
    SetCurrentDirectoryW(Widen(dir).c_str());
    ProgramTest::TearDown();
  }
};

TEST_F(WindowsCurrentDriveTest, TheCurrentDriveIsTheCurrentDirectorysLetter) {
  const std::wstring current = fs::current_path().wstring();
  ASSERT_GE(current.size(), 2u);
  ASSERT_EQ(current[1], L':') << Narrow(current);
  // The expected letter is in upper case whatever the current path uses. The cast to unsigned char
  // is needed because toupper is undefined for negative values.
  EXPECT_EQ(CurrentDriveLetter(), std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(current[0])))));

  // Each drive's root, given in lower case, is that drive.
  for (const char letter : MappedDrives()) {
    const std::wstring root = {static_cast<wchar_t>(letter - 'A' + 'a'), L':', L'\\'};
    if (!SetCurrentDirectoryW(root.c_str())) continue;  // a drive without a disk
    EXPECT_EQ(CurrentDriveLetter(), std::string(1, letter)) << Narrow(root);
  }
}

TEST(WindowsDriveFailureTest, ADriveTheSystemDoesNotHaveHoldsNoDisk) {
  const auto unmapped = UnmappedDrive();
  if (!unmapped) NUVA_SKIP() << "every drive letter is in use";
  const std::string letter(1, *unmapped);
  const std::string lower(1, static_cast<char>(*unmapped - 'A' + 'a'));
  const std::string paths[] = {letter + ":\\rwc.cnf", lower + ":rwc.cnf", "\\\\?\\" + letter + ":\\rwc.cnf",
                               letter + ":\\", lower + ":", letter + ":\\sub\\rwc.cnf"};
  for (const std::string& path : paths) {
    EXPECT_EQ(Message(DriveFailureOf(path)), "Disk not ready") << path;
    InputFile file;
    EXPECT_EQ(Message(file.Open(path)), "Disk not ready") << path;
    EXPECT_FALSE(file.IsOpen()) << path;
    EXPECT_EQ(Message(ReplaceFile(path, "new\r\n")), "Disk not ready") << path;
  }
}

TEST(WindowsDriveFailureTest, APathOnADriveWithItsDiskOrWithoutALetterIsFine) {
  std::vector<std::string> paths = {"rwc.cnf", "sub\\rwc.cnf", "\\rwc.cnf", "\\\\server\\share\\rwc.cnf"};
  const std::wstring current = fs::current_path().wstring();
  const std::string drive = Narrow(current.substr(0, 2));
  // The folder in this path does not exist, yet no failure is expected: DriveFailureOf judges the
  // drive and leaves missing folders to the file calls.
  paths.push_back(drive + "\\no such folder\\rwc.cnf");
  paths.push_back(drive + "rwc.cnf");
  paths.push_back("\\\\?\\" + drive + "\\rwc.cnf");
  for (const std::string& path : paths) EXPECT_EQ(Message(DriveFailureOf(path)), "no failure") << path;
}

}  // namespace
}  // namespace nuva
