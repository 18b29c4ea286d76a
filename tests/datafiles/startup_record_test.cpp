#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>

#include "core/state.h"
#include "datafiles/error_handlers.h"
#include "datafiles/settings.h"
#include "support/private_mounts.h"
#include "support/test_support.h"

namespace nuva {
namespace {

using namespace test;

class StartupRecordTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    backend.outputIsConsole = false;  // the report goes to standard output as plain bytes
    activeHandler = ErrorHandler::kStartupFileError;  // as Main has it while the record is read
  }

  // Reads the record; the exit code when the run ended, nothing when the read came back.
  std::optional<int> Read() {
    try {
      ReadStartupRecord();
    } catch (const ProgramEnd& end) {
      return end.exitCode;
    }
    return std::nullopt;
  }
};

std::string Values(const StartupRecord& r) {
  return r.text1 + "|" + r.text2 + "|" + r.text3 + "|" + std::to_string(r.number1) + "|" + r.text4 +
         "|" + std::to_string(r.number2);
}

TEST_F(StartupRecordTest, ReadsSixItemsOrEndsWithTheStandardReport) {
  struct Case {
    std::optional<std::string> file;  // none: no record file
    std::string message;              // empty: the read succeeds
    std::string values;               // what was read, when it succeeds
  };
  const Case cases[] = {
      {"\"NUVA\",\"1.0\",\"runner\",42,\"km\",7\r\n", "", "NUVA|1.0|runner|42|km|7"},
      {std::nullopt, "File not found", ""},
      {"", "Input past end of file", ""},
      {"\"NUVA\",\"1.0\",\"runner\",42,\"km\"\r\n", "Input past end of file", ""},
      {"\"NUVA\",\"1.0\",\"runner\",42,\"km\",\x1a" "7\r\n", "Input past end of file", ""},
      {"a\nb\nc\n1\nd\n2\n", "Input past end of file", ""},  // LFs do not separate items
      {"\"a\",\"b\",\"c\",32768,\"d\",7\r\n", "Overflow", ""},
      {"\"a\",\"b\",\"c\",1,\"d\",-32769\r\n", "Overflow", ""},
      {"\"a\",\"b\",\"c\",32767.5,\"d\",7\r\n", "Overflow", ""},  // rounds to the even 32768
      {"\"a\",\"b\",\"c\"," + std::string(400, '9') + ",\"d\",7\r\n", "Overflow", ""},
      {"\"a\",\"b\",\"c\",-32768,\"d\",32767\r\n", "", "a|b|c|-32768|d|32767"},
      {"\"a\",\"b\",\"c\",32766.5,\"d\",-32768.5", "", "a|b|c|32766|d|-32768"},
      {"\"a\",\"b\",\"c\",many,\"d\",7\r\n", "", "a|b|c|0|d|7"},
      {"\"a\",\"b\",\"c\",\"42\",\"d\",7\r\n", "", "a|b|c|0|d|7"},  // a quote is not special in a number
      {"\"a\",\"b\",\"c\",1e999,\"d\",12abc\r\n", "", "a|b|c|1|d|12"},
      {"a,b,c,  42  ,d,7", "", "a|b|c|42|d|7"},
      {"a,b,c,42 \"d\" 7", "", "a|b|c|42|d|7"},  // after a number, a blank ends it
      {"a\r\nb\r\nc\r\n5\r\nd\r\n6\r\n", "", "a|b|c|5|d|6"},
      {"a,b,c,5,d,6,\"more\"\r\nlines\r\n", "", "a|b|c|5|d|6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file ? "\"" + *c.file + "\"" : "(no file)");
    std::filesystem::remove("rwc.ovl");
    if (c.file) WriteFile("rwc.ovl", *c.file);
    backend.standardOutput.clear();
    startupRecord = StartupRecord{};

    const std::optional<int> exitCode = Read();

    if (c.message.empty()) {
      EXPECT_FALSE(exitCode.has_value());
      EXPECT_EQ(Values(startupRecord), c.values);
      EXPECT_EQ(backend.standardOutput, "");
    } else {
      EXPECT_EQ(exitCode, 255);
      EXPECT_EQ(backend.standardOutput, RedirectedReport(c.message));
    }
  }
}

TEST_F(StartupRecordTest, AMissingRecordGivesTheExactReportBytes) {
  EXPECT_EQ(Read(), 255);
  EXPECT_EQ(backend.standardOutput,
            "\r\nFile not found in line 0 of module NUVASETU at address 0000:0000\r\n");
}

TEST_F(StartupRecordTest, ADirectoryNamedLikeTheRecordIsAnAccessError) {
  std::filesystem::create_directory("rwc.ovl");
  EXPECT_EQ(Read(), 255);
  EXPECT_EQ(backend.standardOutput, RedirectedReport("Path/File access error"));
}

// On Windows drive B is the wine prefix's, shared with the end-to-end drive tests, which map
// it for themselves and test this case there.
#ifndef _WIN32
// At the root of a private one, in a mount namespace of the test's own, where no /b is.
TEST_F(StartupRecordTest, FromDriveAWithNoDiskInDriveBTheReportSaysDiskNotReady) {
  const ChildResult result = InChild([this] {
    if (std::string skip = EnterPrivateMounts(); !skip.empty()) return skip;
    if (std::string skip = EnterPrivateRoot(dir + "/root"); !skip.empty()) return skip;
    WriteStartupRecord();  // in the current directory, which is not where drive A looks
    driveLetter = "A";
    const auto exitCode = Read();
    return StartupRecordFileName() + ", exit " + (exitCode ? std::to_string(*exitCode) : "none") + ", " +
           Shown(backend.standardOutput);
  });
  if (result.output.starts_with("skip:")) NUVA_SKIP() << result.output;
  EXPECT_EQ(result.output, "/b/rwc.ovl, exit 255, " + Shown(RedirectedReport("Disk not ready")));
}
#endif

TEST_F(StartupRecordTest, AHugeFileIsReadOnlyAsFarAsTheSixItems) {
  std::string bytes = "\"NUVA\",\"1.0\",\"runner\",42,\"km\",7\r\n";
  bytes += std::string(5 * 1024 * 1024, 'x');
  WriteFile("rwc.ovl", bytes);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(Read().has_value()) << backend.standardOutput;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(Values(startupRecord), "NUVA|1.0|runner|42|km|7");
}

// The bytes this process has read so far, by the kernel's count; nothing when it keeps none.
std::optional<long long> BytesReadSoFar() {
  std::ifstream io("/proc/self/io");
  std::string field;
  long long value = 0;
  while (io >> field >> value) {
    if (field == "rchar:") return value;
  }
  return std::nullopt;
}

TEST_F(StartupRecordTest, ReadingStopsAfterTheSixthItem) {
  // The six items, then 5 MB that a reader wanting more would go on to read.
  const std::string record = "\"NUVA\",\"1.0\",\"runner\",42,\"km\",7\r\n\"more";
  WriteFile("rwc.ovl", record + std::string(5 * 1024 * 1024, 'x'));
  const auto before = BytesReadSoFar();
  if (!before) NUVA_SKIP() << "no /proc/self/io here";

  const std::optional<int> exitCode = Read();

  const long long read = *BytesReadSoFar() - *before;
  EXPECT_FALSE(exitCode.has_value()) << backend.standardOutput;
  EXPECT_EQ(Values(startupRecord), "NUVA|1.0|runner|42|km|7");
  // One block of the file, and the look at /proc itself; a reader going on would read 5 MB.
  EXPECT_LT(read, 2 * 64 * 1024) << "read on past the block that holds the six items";
}

}  // namespace
}  // namespace nuva
