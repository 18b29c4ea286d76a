// The start-up record reader on arbitrary bytes: the input becomes rwc.ovl and is read
// under the fatal handler with standard output redirected. The read either returns with
// the six values the reading rules give, or ends the program with exit code 255 and
// exactly the report line of the first failing item.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/state.h"
#include "core/numbers.h"
#include "fuzz_support.h"
#include "datafiles/error_handlers.h"
#include "datafiles/settings.h"
#include "support/memory_backend.h"

using namespace nuva;
using namespace nuva::fuzz;

namespace {

// What the record read should end with: the report it gives, or the values it stores.
struct ExpectedRecord {
  std::string report;  // empty when the read succeeds
  StartupRecord values;
};

// A 16-bit value from an integer item's text, or nullopt when it lies outside 16 bits.
std::optional<std::int16_t> SixteenBit(const std::string& text) {
  const double value = ReadDecimal(text).approximate;
  if (!(value >= -32768.0 && value <= 32767.0)) return std::nullopt;
  return static_cast<std::int16_t>(value);
}

ExpectedRecord ExpectedRead(std::string_view file) {
  ExpectedRecord expected;
  ReferenceReader reader(file);
  const auto text = [&](std::string& into) {
    if (!expected.report.empty()) return;
    if (const auto item = reader.Text()) into = *item;
    else expected.report = ReportBytes("Input past end of file");
  };
  const auto integer = [&](std::int16_t& into) {
    if (!expected.report.empty()) return;
    const auto item = reader.IntegerText();
    if (!item) {
      expected.report = ReportBytes("Input past end of file");
    } else if (const auto value = SixteenBit(*item)) {
      into = *value;
    } else {
      expected.report = ReportBytes("Overflow");
    }
  };
  StartupRecord& v = expected.values;
  text(v.text1);
  text(v.text2);
  text(v.text3);
  integer(v.number1);
  text(v.text4);
  integer(v.number2);
  return expected;
}

std::string Shown(const StartupRecord& r) {
  return Escaped(r.text1) + " " + Escaped(r.text2) + " " + Escaped(r.text3) + " " + std::to_string(r.number1) +
         " " + Escaped(r.text4) + " " + std::to_string(r.number2);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  EnterPrivateDir(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ClearPrivateDir();
  const std::string file(reinterpret_cast<const char*>(data), size);
  WriteBytes("rwc.ovl", file);
  const ExpectedRecord expected = ExpectedRead(file);

  ResetState();
  MemoryBackend backend;
  backend.outputIsConsole = false;
  AttachBackend(&backend);
  driveLetter = "C";
  activeHandler = ErrorHandler::kStartupFileError;
  std::string report;
  try {
    ReadStartupRecord();
  } catch (const ProgramEnd& end) {
    if (end.exitCode != 255) Fail("the record read ended with exit code " + std::to_string(end.exitCode));
    report = backend.standardOutput;
    if (report.empty()) Fail("the record read ended the program without a report", Escaped(file));
  }
  if (report != expected.report) {
    Fail("the record read ended otherwise than the reading rules say",
         "file " + Escaped(file) + "\nreport   " + Escaped(report) + "\nexpected " + Escaped(expected.report));
  }
  if (report.empty()) {
    const StartupRecord& got = startupRecord;
    const StartupRecord& want = expected.values;
    if (got.text1 != want.text1 || got.text2 != want.text2 || got.text3 != want.text3 || got.number1 != want.number1 ||
        got.text4 != want.text4 || got.number2 != want.number2) {
      Fail("the record's values differ from the reading rules",
           "file " + Escaped(file) + "\nread     " + Shown(got) + "\nexpected " + Shown(want));
    }
    if (!backend.standardOutput.empty()) Fail("a record read that succeeded wrote to standard output");
  }
  if (backend.started) Fail("the record read drew on the screen");
  if (ReadBytes("rwc.ovl") != file || Listing() != std::vector<std::string>{"rwc.ovl"}) {
    Fail("reading the record changed the directory");
  }
  AttachBackend(nullptr);
  return 0;
}
