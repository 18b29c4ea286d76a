#include "platform/drives.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/private_mounts.h"
#include "support/test_support.h"

namespace nuva {
namespace {

using namespace test;
namespace fs = std::filesystem;

TEST(DriveLetterTest, AOneLetterFirstComponentNamesTheDrive) {
  const std::pair<std::string, std::string> cases[] = {
      {"/a", "A"},      {"/a/x", "A"},  {"/B/y", "B"},       {"/z/", "Z"},   {"/ab", "C"},
      {"/", "C"},       {"", "C"},      {"/home/x", "C"},    {"/1/x", "C"},  {"/\xc3\xa9/x", "C"},
      {"//a/x", "C"},   {"a/x", "C"},   {"/_/x", "C"},       {"/a.b", "C"},
  };
  for (const auto& [path, letter] : cases) EXPECT_EQ(DriveLetterOfPath(path), letter) << "\"" << path << "\"";
}

class DrivesTest : public ProgramTest {};

// The drives are made at the root of a private one, in a mount namespace of the test's own:
// the machine's root is never changed.
TEST_F(DrivesTest, TheCurrentDriveIsToldFromTheCurrentDirectory) {
  EXPECT_EQ(CurrentDriveLetter(), DriveLetterOfPath(fs::current_path().string()));
  const ChildResult result = InChild([this] {
    if (std::string skip = EnterPrivateMounts(); !skip.empty()) return skip;
    if (std::string skip = EnterPrivateRoot(dir + "/root"); !skip.empty()) return skip;
    fs::create_directories("/a/nuva");
    fs::create_directory("/q");
    std::string letters;
    for (const char* where : {"/a/nuva", "/q", "/"}) {
      if (chdir(where) != 0) return std::string("chdir failed");
      letters += CurrentDriveLetter();
    }
    fs::create_directory("/gone");
    if (chdir("/gone") != 0) return std::string("chdir failed");
    fs::remove("/gone");
    return letters + CurrentDriveLetter();  // no path at all: drive C
  });
  if (result.output.starts_with("skip:")) NUVA_SKIP() << result.output;
  EXPECT_EQ(result.output, "AQCC");
}

TEST_F(DrivesTest, ADriveHoldsADiskWhenItsDirectoryIsThere) {
  const ChildResult result = InChild([this] {
    if (std::string skip = EnterPrivateMounts(); !skip.empty()) return skip;
    if (std::string skip = EnterPrivateRoot(dir + "/root"); !skip.empty()) return skip;
    const auto seen = [] {
      std::string out;
      for (const char* path : {"/b", "/b/rwc.cnf", "/b/x/y", "/c/rwc.cnf", "rwc.cnf"}) {
        const auto failure = DriveFailureOf(path);
        out += std::string(path) + ": " + (failure ? std::string(FailureMessage(*failure)) : std::string("ready")) + "; ";
      }
      return out;
    };
    std::string out = "none: " + seen() + "\n";
    std::ofstream("/b") << "not a drive";
    out += "/b a file: " + seen() + "\n";
    fs::remove("/b");
    fs::create_directory("/b");
    fs::create_directory("/c");
    return out + "/b and /c directories: " + seen();
  });
  if (result.output.starts_with("skip:")) NUVA_SKIP() << result.output;
  EXPECT_EQ(result.output,
            "none: /b: Disk not ready; /b/rwc.cnf: Disk not ready; /b/x/y: Disk not ready; "
            "/c/rwc.cnf: Disk not ready; rwc.cnf: ready; \n"
            "/b a file: /b: Disk not ready; /b/rwc.cnf: Disk not ready; /b/x/y: Disk not ready; "
            "/c/rwc.cnf: Disk not ready; rwc.cnf: ready; \n"
            "/b and /c directories: /b: ready; /b/rwc.cnf: ready; /b/x/y: ready; /c/rwc.cnf: ready; rwc.cnf: ready; ");
}

}  // namespace
}  // namespace nuva
