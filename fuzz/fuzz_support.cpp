#include "fuzz_support.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace nuva::fuzz {
namespace {

std::string privateDir;

void RemovePrivateDir() {
  if (privateDir.empty()) return;
  std::error_code ignored;
  std::filesystem::current_path("/", ignored);
  std::filesystem::remove_all(privateDir, ignored);
}

// The fuzzer's arguments that name files, made absolute. A plain argument is a corpus
// directory or an input; of the options only the ones naming paths are touched. Without an
// artifact prefix, crash inputs go where the fuzzer was started, as they would by default.
void MakePathsAbsolute(int& argc, char**& argv) {
  static const std::string_view kPathOptions[] = {"-artifact_prefix=", "-exact_artifact_path=",
                                                  "-dict=", "-seed_inputs=", "-merge_control_file="};
  // argv as the fuzzer goes on to read it; never freed, like argv itself
  static auto& arguments = *new std::vector<char*>;
  const std::string startDir = std::filesystem::current_path().string();
  bool artifactPathGiven = false;
  arguments.assign(argv, argv + argc);
  for (char*& argument : arguments) {
    const std::string_view arg = argument;
    if (&argument == &arguments.front() || arg.empty()) continue;
    std::string_view option;
    if (arg.front() == '-') {
      for (const auto known : kPathOptions) {
        if (arg.starts_with(known)) option = known;
      }
      if (option.empty()) continue;
      artifactPathGiven = artifactPathGiven || option.find("artifact") != std::string_view::npos;
    }
    const std::string_view path = arg.substr(option.size());
    if (path.empty() || path.front() == '/') continue;
    std::string absolute = std::string(option) + startDir + "/" + std::string(path);
    argument = strdup(absolute.c_str());
  }
  if (!artifactPathGiven) arguments.push_back(strdup(("-artifact_prefix=" + startDir + "/").c_str()));
  arguments.push_back(nullptr);
  argc = static_cast<int>(arguments.size()) - 1;
  argv = arguments.data();
}

}  // namespace

void EnterPrivateDir(int& argc, char**& argv) {
  if (!privateDir.empty()) return;
  MakePathsAbsolute(argc, argv);
  std::string pattern = (std::filesystem::temp_directory_path() / "nuvafuzz-XXXXXX").string();
  if (!mkdtemp(pattern.data())) Fail("mkdtemp failed");
  privateDir = pattern;
  std::atexit(RemovePrivateDir);
  std::filesystem::current_path(privateDir);
}

void ClearPrivateDir() {
  for (const auto& entry : std::filesystem::directory_iterator(privateDir)) {
    std::filesystem::remove_all(entry.path());
  }
}

void WriteBytes(const std::string& name, std::string_view bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) Fail("cannot write " + name);
}

std::optional<std::string> ReadBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

std::vector<std::string> Listing() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string Escaped(std::string_view bytes) {
  constexpr std::size_t kShown = 200;
  std::string out = "\"";
  for (std::size_t i = 0; i < bytes.size() && i < kShown; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 32 && c < 127) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  out += '"';
  if (bytes.size() > kShown) out += "... (" + std::to_string(bytes.size()) + " bytes)";
  return out;
}

void Fail(std::string_view what, std::string_view detail) {
  std::fprintf(stderr, "\n*** invariant broken: %.*s\n%.*s\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(detail.size()), detail.data());
  RemovePrivateDir();  // the fuzzer saves the input under its absolute artifact prefix
  std::abort();
}

// --- The reference reading ---------------------------------------------------

ReferenceReader::ReferenceReader(std::string_view bytes) : rest_(bytes.substr(0, bytes.find('\x1a'))) {}

void ReferenceReader::SkipBlanks() {
  while (!rest_.empty() && rest_.front() == ' ') rest_.remove_prefix(1);
}

bool ReferenceReader::SkipToItem() {
  SkipBlanks();
  return !rest_.empty();
}

void ReferenceReader::ConsumeSeparator() {
  if (rest_.empty()) return;
  if (rest_.front() == ',') {
    rest_.remove_prefix(1);
  } else if (rest_.front() == '\r') {
    rest_.remove_prefix(1);
    if (!rest_.empty() && rest_.front() == '\n') rest_.remove_prefix(1);
  }
}

std::optional<std::string> ReferenceReader::Text() {
  if (!SkipToItem()) return std::nullopt;
  std::string item;
  if (rest_.front() == '"') {
    rest_.remove_prefix(1);
    const std::size_t close = rest_.find('"');
    for (char c : rest_.substr(0, close)) {
      if (c != '\0') item += c;
    }
    if (close == std::string_view::npos) {
      rest_ = {};
      return item;
    }
    rest_.remove_prefix(close + 1);
    SkipBlanks();
    ConsumeSeparator();
    return item;
  }
  while (!rest_.empty()) {
    const char c = rest_.front();
    rest_.remove_prefix(1);
    if (c == ',') break;
    if (c == '\r') {
      if (!rest_.empty() && rest_.front() == '\n') rest_.remove_prefix(1);
      break;
    }
    if (c == '\n') {  // dropped with a CR right after it; the item goes on
      if (!rest_.empty() && rest_.front() == '\r') rest_.remove_prefix(1);
      continue;
    }
    if (c != '\0') item += c;
  }
  const std::size_t first = item.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  const std::size_t last = item.find_last_not_of(' ');
  return item.substr(first, last - first + 1);
}

std::optional<std::string> ReferenceReader::IntegerText() {
  if (!SkipToItem()) return std::nullopt;
  const std::size_t end = std::min(rest_.find_first_of(", \r"), rest_.size());
  std::string item(rest_.substr(0, end));
  rest_.remove_prefix(end);
  SkipBlanks();
  ConsumeSeparator();
  return item;
}

ExpectedSettings ExpectedLoad(std::string_view fileBytes) {
  static const char* const kDefaults[5] = {"1", "2", "3", "3", "1"};
  ExpectedSettings expected;
  ReferenceReader reader(fileBytes);
  for (auto& code : expected.codes) {
    const auto item = reader.Text();
    if (!item) {
      expected.missing = true;
      break;
    }
    code = *item;
  }
  if (expected.missing) {
    for (int i = 0; i < 5; ++i) expected.codes[i] = kDefaults[i];
  }
  return expected;
}

std::string ReportBytes(std::string_view message) {
  return "\r\n" + std::string(message) + " in line 0 of module NUVASETU at address 0000:0000\r\n";
}

}  // namespace nuva::fuzz
