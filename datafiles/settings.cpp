#include "datafiles/settings.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "core/numbers.h"
#include "core/state.h"
#include "datafiles/error_handlers.h"
#include "platform/drives.h"
#include "platform/files.h"

namespace nuva {
namespace {

constexpr std::string_view kSettingsFile = "rwc.cnf";
constexpr std::string_view kStartupRecordFile = "rwc.ovl";

// --- Items ------------------------------------------------------------------

constexpr int kEnd = -1;    // no byte left: the end of the file, or a Ctrl-Z
constexpr char kCtrlZ = 26;  // ends the text of a file: nothing after it is read

// Bounds that keep a start instant and small whatever a data file holds (a settings file
// is 21 bytes, a start-up record a few dozen). A file is read no further than its first
// 64 MiB: there it counts as ended, as at a Ctrl-Z. An item keeps the first 64 KiB of its
// text; the rest of it is read and dropped. Memory stays a block and a few items, and the
// time a scan of at most 64 MiB.
constexpr std::size_t kReadLimit = std::size_t{64} * 1024 * 1024;
constexpr std::size_t kItemLimit = std::size_t{64} * 1024;

// What a scan of item text does with each byte value, as a table for a fast scan: keeps
// it, stops at it, drops it, or drops it together with a CR right after it.
enum class Scan : unsigned char { kKeep, kStop, kDrop, kDropWithCr };
using ScanTable = std::array<Scan, 256>;
constexpr ScanTable MakeScan(std::string_view stops, std::string_view drops, std::string_view dropsWithCr) {
  ScanTable table{};
  for (const char c : stops) table[static_cast<unsigned char>(c)] = Scan::kStop;
  for (const char c : drops) table[static_cast<unsigned char>(c)] = Scan::kDrop;
  for (const char c : dropsWithCr) table[static_cast<unsigned char>(c)] = Scan::kDropWithCr;
  return table;
}
// A Ctrl-Z never reaches the scans (Fill() cuts the bytes there). NULs are dropped from text
// items; in an unquoted one an LF does not end it but is dropped, with a CR right after it.
constexpr ScanTable kQuotedScan = MakeScan("\"", {"\0", 1}, "");
constexpr ScanTable kUnquotedScan = MakeScan(",\r", {"\0", 1}, "\n");
constexpr ScanTable kNumberScan = MakeScan(", \r", "", "");  // a quote means nothing here

// Appends `bytes` to an item's text as far as the item keeps text.
void Keep(std::string& text, std::string_view bytes) {
  if (text.size() < kItemLimit) text.append(bytes.substr(0, kItemLimit - text.size()));
}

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
    std::string text;
    CopyUntil(kNumberScan, text);
    SkipBlanks();
    TakeSeparator();
    const DecimalNumber number = ReadDecimal(text);
    if (!FitsInt16(number)) RaiseFailure(Failure::kOverflow);
    return ToInt16(number);
  }

 private:
  // Makes block_ hold the next bytes when it is empty; false at the end. The file's whole
  // block is taken at once and read from here, cut at a Ctrl-Z (which is never taken, so it
  // stays the end of the file) and at the read limit.
  bool Fill() {
    while (block_.empty()) {
      if (ended_) return false;
      std::string_view bytes = file_.Buffered();
      if (bytes.empty()) {
        if (file_.ReadFailure()) RaiseFailure(*file_.ReadFailure());
        ended_ = true;
        return false;
      }
      file_.Take(bytes.size());
      bytes = bytes.substr(0, kReadLimit - readSoFar_);
      readSoFar_ += bytes.size();
      if (const auto ctrlZ = bytes.find(kCtrlZ); ctrlZ != std::string_view::npos) {
        bytes = bytes.substr(0, ctrlZ);
        ended_ = true;
      }
      if (readSoFar_ == kReadLimit) ended_ = true;
      block_ = bytes;
    }
    return true;
  }

  int Peek() { return Fill() ? static_cast<unsigned char>(block_.front()) : kEnd; }
  // Takes `count` bytes of what Peek() or a scan has seen.
  void Take(std::size_t count) { block_.remove_prefix(count); }

  // Appends the item text up to the first stop byte of `scan` to `text`, taking it. Returns
  // that stop byte, not taken, or kEnd. An LF that drops a CR is left to the caller as a
  // stop when the CR would be in the next block.
  int CopyUntil(const ScanTable& scan, std::string& text) {
    while (Fill()) {
      // A plain pointer loop: items may run for megabytes.
      const char* const begin = block_.data();
      const char* const end = begin + block_.size();
      const char* run = begin;  // the text not yet kept
      const char* p = begin;
      for (; p != end; ++p) {
        const Scan action = scan[static_cast<unsigned char>(*p)];
        if (action == Scan::kKeep) continue;
        if (action == Scan::kStop || (action == Scan::kDropWithCr && p + 1 == end)) break;
        if (p != run) Keep(text, {run, static_cast<std::size_t>(p - run)});
        if (action == Scan::kDropWithCr && p[1] == '\r') ++p;
        run = p + 1;
      }
      if (p != run) Keep(text, {run, static_cast<std::size_t>(p - run)});
      Take(static_cast<std::size_t>(p - begin));
      if (!block_.empty()) return static_cast<unsigned char>(block_.front());
    }
    return kEnd;
  }

  void SkipBlanks() {
    while (Fill()) {
      std::size_t blanks = 0;
      while (blanks < block_.size() && block_[blanks] == ' ') ++blanks;
      Take(blanks);
      if (!block_.empty()) return;
    }
  }

  void BeginItem() {
    SkipBlanks();
    if (Peek() == kEnd) RaiseFailure(Failure::kInputPastEnd);
  }

  // One comma, or one line end (a CR with the LF right after it); anything else stays.
  void TakeSeparator() {
    const int c = Peek();
    if (c == ',') {
      Take(1);
    } else if (c == '\r') {
      Take(1);
      if (Peek() == '\n') Take(1);
    }
  }

  // Up to the next quote, commas and line ends included; the end of the file also ends it.
  std::string ReadQuoted() {
    Take(1);  // the opening quote
    std::string text;
    if (CopyUntil(kQuotedScan, text) == '"') Take(1);
    SkipBlanks();
    TakeSeparator();
    return text;
  }

  // Up to a comma, a CR (with its LF) or the end. An LF does not end the item: it is dropped,
  // together with a CR right after it. NULs are dropped.
  std::string ReadUnquoted() {
    std::string text;
    for (;;) {
      const int stop = CopyUntil(kUnquotedScan, text);
      if (stop == kEnd) break;
      Take(1);
      if (stop == ',') break;
      if (stop == '\r') {
        if (Peek() == '\n') Take(1);
        break;
      }
      if (stop == '\n' && Peek() == '\r') Take(1);
    }
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    text.erase(0, first);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }

  InputFile& file_;
  std::string_view block_;     // the bytes read and not yet taken, within the file's buffer
  std::size_t readSoFar_ = 0;  // bytes of the file handed to block_ so far
  bool ended_ = false;         // a Ctrl-Z, the read limit or the end of the file was reached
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
  settingsMissing = false;
  InputFile file;
  // Under the lenient handler a failed open or read only sets settingsMissing and skips on.
  RunStep([&] { OpenForReading(file, SettingsFileName()); });
  if (!settingsMissing) {
    RunStep([&] {
      ItemReader reader(file);
      for (const Event& event : kEvents) event.code = reader.ReadText();
      colorCode = reader.ReadText();
      soundCode = reader.ReadText();
    });
    file.Close();
  }
  if (settingsMissing) {
    // Also replaces the codes that were read before a failure.
    for (int event = 0; event < kEventCount; ++event) kEvents[event].code = kDefaultEventOrders[event];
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
  std::string line;
  for (const Event& event : kEvents) line += Quoted(event.code) + ",";
  return line + Quoted(colorCode) + "," + Quoted(soundCode) + "\r\n";
}

}  // namespace nuva
