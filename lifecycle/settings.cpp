#include "lifecycle/settings.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "lifecycle/failures.h"
#include "lifecycle/state.h"
#include "platform/files.h"

namespace nuva {
namespace {

// The five codes of a run without a settings file, in file order.
constexpr std::string_view kDefaultRunningOrder = "1";
constexpr std::string_view kDefaultWalkingOrder = "2";
constexpr std::string_view kDefaultCyclingOrder = "3";
constexpr std::string_view kDefaultColorCode = "3";
constexpr std::string_view kDefaultSoundCode = "1";

// --- Numbers ----------------------------------------------------------------

constexpr std::size_t kExactDigits = 18;   // whole-number digits a 64-bit magnitude holds exactly
constexpr std::size_t kDoubleDigits = 309;  // whole-number digits beyond which a double is infinite

// A decimal number read from the front of a text, rounded half to even. The magnitude is
// exact up to 18 digits; a longer number is `huge`, far outside any 16-bit value, and only
// `approximate` holds it (infinite beyond the range of a double).
struct DecimalNumber {
  bool negative = false;
  bool huge = false;
  std::uint64_t magnitude = 0;
  double approximate = 0;
};

// How many bytes at the start of `text` lie in `low` to `high`. A plain pointer loop, since
// a start-up record may hold megabytes of digits.
std::size_t RunOf(std::string_view text, char low, char high) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p != end && *p >= low && *p <= high) ++p;
  return static_cast<std::size_t>(p - text.data());
}
std::size_t DigitRun(std::string_view text) { return RunOf(text, '0', '9'); }

// Decimal notation only: an optional sign, digits, an optional point with digits (".6" and
// "5." count too). There is no exponent, so "1e3" reads as 1; whatever follows is ignored.
DecimalNumber ReadDecimal(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
  DecimalNumber number;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) number.negative = text[i++] == '-';
  std::string_view whole = text.substr(i, DigitRun(text.substr(i)));
  i += whole.size();
  std::string_view fraction;
  if (i < text.size() && text[i] == '.') {
    ++i;
    fraction = text.substr(i, DigitRun(text.substr(i)));
  }
  if (whole.empty() && fraction.empty()) return {};  // no number at all: 0

  whole.remove_prefix(RunOf(whole, '0', '0'));
  if (whole.size() > kExactDigits) {
    number.huge = true;
    if (whole.size() > kDoubleDigits) {
      number.approximate = HUGE_VAL;
    } else {
      for (const char digit : whole) number.approximate = number.approximate * 10 + (digit - '0');
    }
    if (number.negative) number.approximate = -number.approximate;
    return number;
  }
  for (const char digit : whole) {
    number.magnitude = number.magnitude * 10 + static_cast<unsigned>(digit - '0');
  }
  // Half to even: only the first fraction digit and whether anything non-zero follows it count.
  const int firstDigit = fraction.empty() ? 0 : fraction.front() - '0';
  const bool moreAfterHalf =
      fraction.size() > 1 && fraction.substr(1).find_first_not_of('0') != std::string_view::npos;
  if (firstDigit > 5 || (firstDigit == 5 && (moreAfterHalf || number.magnitude % 2 == 1))) {
    ++number.magnitude;
  }
  if (number.magnitude == 0) number.negative = false;
  number.approximate = static_cast<double>(number.magnitude);
  if (number.negative) number.approximate = -number.approximate;
  return number;
}

constexpr std::uint64_t kInt16Max = std::numeric_limits<std::int16_t>::max();
constexpr std::uint64_t kInt16MinMagnitude = kInt16Max + 1;

bool FitsInt16(const DecimalNumber& number) {
  if (number.huge) return false;
  return number.magnitude <= (number.negative ? kInt16MinMagnitude : kInt16Max);
}

// Only for numbers that FitsInt16 accepts.
std::int16_t ToInt16(const DecimalNumber& number) {
  const auto magnitude = static_cast<std::int32_t>(number.magnitude);
  return static_cast<std::int16_t>(number.negative ? -magnitude : magnitude);
}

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
    if (bytes.empty() && file_.ReadError() != 0) RaiseFailure(FailureFromErrno(file_.ReadError()));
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
  if (const int error = file.Open(name)) RaiseFailure(FailureFromErrno(error));
}

std::string Quoted(const std::string& code) { return "\"" + code + "\""; }

}  // namespace

std::string SettingsFileName() { return driveLetter == "A" ? "/b/rwc.cnf" : "rwc.cnf"; }
std::string StartupRecordFileName() { return driveLetter == "A" ? "/b/rwc.ovl" : "rwc.ovl"; }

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
  if (const int error = ReplaceFile(SettingsFileName(), SettingsLine())) {
    RaiseFailure(FailureFromErrno(error));
  }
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

double NumericValueOf(std::string_view text) { return ReadDecimal(text).approximate; }

std::int16_t ChoiceFromCode(std::string_view text) {
  const DecimalNumber number = ReadDecimal(text);
  if (FitsInt16(number)) return ToInt16(number);
  return number.negative ? std::numeric_limits<std::int16_t>::min()
                         : std::numeric_limits<std::int16_t>::max();
}

std::string SettingsLine() {
  return Quoted(runningOrder) + "," + Quoted(walkingOrder) + "," + Quoted(cyclingOrder) + "," +
         Quoted(colorCode) + "," + Quoted(soundCode) + "\r\n";
}

}  // namespace nuva
