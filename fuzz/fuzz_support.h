// What the fuzz targets share: a private working directory for the data files, file
// helpers, a plain second reading of the item rules to hold the product's reader
// against, and the stop that turns a broken invariant into a fuzzer finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nuva::fuzz {

// Makes a private directory once per process, removed again at exit, and makes it the
// current directory: the program finds its data files there. The fuzzer's own paths
// (corpus directories, inputs to replay, -artifact_prefix) are first made absolute in the
// fuzzer's argv, so that they still name the same files afterwards.
void EnterPrivateDir(int& argc, char**& argv);
// Empties the private directory between inputs.
void ClearPrivateDir();

void WriteBytes(const std::string& name, std::string_view bytes);
// The file's bytes, or nullopt when there is no such file.
std::optional<std::string> ReadBytes(const std::string& name);
// The names in the current directory, sorted.
std::vector<std::string> Listing();

// A broken invariant: prints what and why (with the bytes shown escaped) and aborts, which
// the fuzzer records as a crash with the input that caused it.
[[noreturn]] void Fail(std::string_view what, std::string_view detail = {});
// Bytes as a readable C-like literal, for messages.
std::string Escaped(std::string_view bytes);

// The item rules of the settings file and the start-up record, read a second time in the
// plainest way, independently of the product's reader.
class ReferenceReader {
 public:
  explicit ReferenceReader(std::string_view bytes);
  // The next text item, or nullopt when the file ends before an item begins.
  std::optional<std::string> Text();
  // The raw text of the next integer item, or nullopt when the file ends before it begins.
  std::optional<std::string> IntegerText();

 private:
  bool SkipToItem();
  void SkipBlanks();
  void ConsumeSeparator();  // one comma, or one CR with an LF right after it
  std::string_view rest_;
};

// The five settings codes as the reference reading gives them, defaults when the file holds
// fewer than five items; `missing` tells which.
struct ExpectedSettings {
  std::string codes[5];
  bool missing = false;
};
ExpectedSettings ExpectedLoad(std::string_view fileBytes);

// The standard error report line as it goes to a redirected standard output.
std::string ReportBytes(std::string_view message);

}  // namespace nuva::fuzz
