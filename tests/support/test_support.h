// Shared test fixtures: the program state reset, the memory console attached,
// and a private working directory for the data files.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/memory_backend.h"

namespace nuva::test {

// Key texts as the console delivers them.
inline std::string ExtendedText(PcScan scan) { return std::string{'\0', static_cast<char>(scan)}; }
inline const std::string kF1 = ExtendedText(kScanF1);
inline const std::string kShiftTab = ExtendedText(kScanShiftTab);
inline const std::string kUp = ExtendedText(kScanUp);
inline const std::string kDown = ExtendedText(kScanDown);
inline const std::string kLeft = ExtendedText(kScanLeft);
inline const std::string kRight = ExtendedText(kScanRight);
inline const std::string kTab{"\t"};
inline const std::string kEsc{"\x1b"};
inline const std::string kEnter{"\r"};

// A fresh run: state reset, memory console attached, the current directory a new empty one.
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  void WriteFile(const std::string& name, const std::string& bytes);
  std::string ReadFile(const std::string& name) const;
  bool FileExists(const std::string& name) const;
  // A valid start-up record in the current directory.
  void WriteStartupRecord();

  // What the memory screen shows once the program waits: the console hands it its model.
  const Screen& OnScreen() const;
  // The cell at (row, column) of what the memory screen shows.
  const Cell& At(int row, int column) const { return OnScreen().At(row, column); }
  std::string Row(int row, int from = 1, int to = kScreenColumns) const {
    return RowText(OnScreen(), row, from, to);
  }
  std::string Dump() const { return DumpScreen(OnScreen()); }

  MemoryBackend backend;
  std::string dir;  // the test's working directory

 private:
  std::string previousDir_;
};

// The line of the standard error report for `message` ("File not found in line 0 of ...").
std::string ReportLine(const std::string& message);
// The report as it goes to a redirected standard output: the line between line ends.
std::string RedirectedReport(const std::string& message);

// Bytes in a failure message: printable ASCII as is, the rest as \xNN; long texts are cut.
std::string Shown(const std::string& bytes);

// What a forked child reported.
struct ChildResult {
  int exitCode;        // -1 when the child did not exit normally
  std::string output;  // what the body returned
};

// Runs `body` in a forked child, for mounts, a chroot, a changed user, limits or an exec
// that must not touch this process, and returns what it returned. The body may also end
// the child itself, by exec or _exit.
ChildResult InChild(const std::function<std::string()>& body);

// Makes a temporary directory and returns its path.
std::string MakeTempDir();
// Removes a directory tree.
void RemoveTree(const std::string& path);

// Whether every test must run (NUVA_REQUIRE_ALL=1, as tests/run-all sets it): then a test
// that cannot run here fails instead of being skipped.
bool EveryTestMustRun();

// Where NUVA_SKIP stands; given the reason, it skips the test, or fails it where every test
// must run.
struct SkipHere {
  const char* file;
  int line;
  void operator=(const ::testing::Message& reason) const;
};

}  // namespace nuva::test

// Skips the test, with the reason streamed after it, or fails it where every test must run;
// either way the test ends here. As in GoogleTest's own macros, the streamed reason is
// complete before the assignment hands it over.
#define NUVA_SKIP() return ::nuva::test::SkipHere{__FILE__, __LINE__} = ::testing::Message()
