#include "lifecycle/settings.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "core/numbers.h"
#include "core/state.h"
#include "lifecycle/failures.h"
#include "platform/drives.h"
#include "platform/files.h"

namespace nuva {
namespace {

constexpr std::string_view kSettingsFile = "rwc.cnf";
constexpr std::string_view kStartupRecordFile = "rwc.ovl";

// The five codes of a run without a settings file, in file order.
constexpr std::string_view kDefaultRunningOrder = "1";
constexpr std::string_view kDefaultWalkingOrder = "2";
constexpr std::string_view kDefaultCyclingOrder = "3";
constexpr std::string_view kDefaultColorCode = "3";
constexpr std::string_view kDefaultSoundCode = "1";

// --- Items ------------------------------------------------------------------

constexpr int kEnd = -1;    // no byte left: the end of the file, or a Ctrl-Z
constexpr char kCtrlZ = 26;  // ends the text of a file: nothing after it is read

// A set of bytes that end a run of plain item text, as a table for a fast scan.
using StopSet = std::array<bool, 256>;
constexpr StopSet Stops(std::string_view bytes) {
  StopSet set{};
  for (const char c : bytes) set[static_cast<unsigned char>(c)] = true;
  return set;
}
// A Ctrl-Z never reaches the scans (Buffered() cuts the bytes there).
constexpr StopSet kQuotedStops = Stops({"\"\0", 2});
constexpr StopSet kUnquotedStops = Stops({",\r\n\0", 4});
constexpr StopSet kNumberStops = Stops(", \r");

// Reads the items of a data file one after another by the reading rules. A failed read goes
// to the active handler; so does an item that would begin past the end of the file.
class ItemReader {
 public:
  explicit ItemReader(InputFile& file) : file_(file) {}

  std::string ReadText() {
    BeginItem();
    return Peek() == '"' ? ReadQuoted() : ReadUnquoted();
  }

  std::int16_t ReadInteger() {
    BeginItem();
    std::string text;  // a double quote means nothing special here
    CopyUntil(kNumberStops, text);
    SkipBlanks();
    TakeSeparator();
    const DecimalNumber number = ReadDecimal(text);
    if (!FitsInt16(number)) RaiseFailure(Failure::kOverflow);
    return ToInt16(number);
  }

 private:
  // What is buffered, up to a Ctrl-Z: that is never taken, so it stays the end of the file.
  std::string_view Buffered() {
    std::string_view bytes = file_.Buffered();
    if (bytes.empty() && file_.ReadFailure()) RaiseFailure(*file_.ReadFailure());
    return bytes.substr(0, bytes.find(kCtrlZ));
  }

  int Peek() {
    const std::string_view bytes = Buffered();
    return bytes.empty() ? kEnd : static_cast<unsigned char>(bytes.front());
  }

  // Appends the bytes up to the first of `stops` to `text`, taking them. Returns that stop
  // byte, not taken, or kEnd.
  int CopyUntil(const StopSet& stops, std::string& text) {
    for (std::string_view bytes = Buffered(); !bytes.empty(); bytes = Buffered()) {
      // A plain pointer loop: items may run for megabytes.
      const char* p = bytes.data();
      const char* const end = p + bytes.size();
      const bool* const isStop = stops.data();
      while (p != end && !isStop[static_cast<unsigned char>(*p)]) ++p;
      const auto stop = static_cast<std::size_t>(p - bytes.data());
      text.append(bytes.substr(0, stop));
      file_.Take(stop);
      if (stop < bytes.size()) return static_cast<unsigned char>(bytes[stop]);
    }
    return kEnd;
  }

  void SkipBlanks() {
    while (Peek() == ' ') file_.Take(1);
  }

  void BeginItem() {
    SkipBlanks();
    if (Peek() == kEnd) RaiseFailure(Failure::kInputPastEnd);
  }

  // One comma, or one line end (a CR with the LF right after it); anything else stays.
  void TakeSeparator() {
    const int c = Peek();
    if (c == ',') {
      file_.Take(1);
    } else if (c == '\r') {
      file_.Take(1);
      if (Peek() == '\n') file_.Take(1);
    }
  }

  // Up to the next quote, commas and line ends included; the end of the file also ends it.
  std::string ReadQuoted() {
    file_.Take(1);  // the opening quote
    std::string text;
    int stop = CopyUntil(kQuotedStops, text);
    while (stop == '\0') {  // NULs are dropped
      file_.Take(1);
      stop = CopyUntil(kQuotedStops, text);
    }
    if (stop == '"') file_.Take(1);
    SkipBlanks();
    TakeSeparator();
    return text;
  }

  // Up to a comma, a CR (with its LF) or the end. An LF does not end the item: it is dropped,
  // together with a CR right after it. NULs are dropped.
  std::string ReadUnquoted() {
    std::string text;
    for (;;) {
      const int stop = CopyUntil(kUnquotedStops, text);
      if (stop == kEnd) break;
      file_.Take(1);
      if (stop == ',') break;
      if (stop == '\r') {
        if (Peek() == '\n') file_.Take(1);
        break;
      }
      if (stop == '\n' && Peek() == '\r') file_.Take(1);
    }
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    text.erase(0, first);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }

  InputFile& file_;
};

void OpenForReading(InputFile& file, const std::string& name) {
  if (const auto failure = file.Open(name)) RaiseFailure(*failure);
}

std::string Quoted(const std::string& code) { return "\"" + code + "\""; }

}  // namespace

std::string SettingsFileName() {
  return driveLetter == "A" ? DriveBFile(kSettingsFile) : std::string(kSettingsFile);
}
std::string StartupRecordFileName() {
  return driveLetter == "A" ? DriveBFile(kStartupRecordFile) : std::string(kStartupRecordFile);
}

void LoadSettings() {
  activeHandler = ErrorHandler::kSettingsOpenError;
  settingsMissing = "n";
  InputFile file;
  // Under the lenient handler a failed open or read only sets settingsMissing and skips on.
  RunStep([&] { OpenForReading(file, SettingsFileName()); });
  if (settingsMissing == "n") {
    RunStep([&] {
      ItemReader reader(file);
      runningOrder = reader.ReadText();
      walkingOrder = reader.ReadText();
      cyclingOrder = reader.ReadText();
      colorCode = reader.ReadText();
      soundCode = reader.ReadText();
    });
    file.Close();
  }
  if (settingsMissing == "y") {
    // Also replaces the codes that were read before a failure.
    runningOrder = kDefaultRunningOrder;
    walkingOrder = kDefaultWalkingOrder;
    cyclingOrder = kDefaultCyclingOrder;
    colorCode = kDefaultColorCode;
    soundCode = kDefaultSoundCode;
  }
}

void SaveSettings() {
  activeHandler = ErrorHandler::kStartupFileError;
  colorCode = std::to_string(colorChoice);
  soundCode = std::to_string(soundChoice);
  if (const auto failure = ReplaceFile(SettingsFileName(), SettingsLine())) RaiseFailure(*failure);
}

void ReadStartupRecord() {
  InputFile file;
  OpenForReading(file, StartupRecordFileName());
  ItemReader reader(file);
  startupRecord.text1 = reader.ReadText();
  startupRecord.text2 = reader.ReadText();
  startupRecord.text3 = reader.ReadText();
  startupRecord.number1 = reader.ReadInteger();
  startupRecord.text4 = reader.ReadText();
  startupRecord.number2 = reader.ReadInteger();
  file.Close();
}

std::string SettingsLine() {
  return Quoted(runningOrder) + "," + Quoted(walkingOrder) + "," + Quoted(cyclingOrder) + "," +
         Quoted(colorCode) + "," + Quoted(soundCode) + "\r\n";
}

}  // namespace nuva
