#include "support/test_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string_view>

#include "core/state.h"
#include "display/console.h"

namespace nuva::test {

bool EveryTestMustRun() {
  const char* value = std::getenv("NUVA_REQUIRE_ALL");
  return value && std::string_view(value) == "1";
}

void SkipHere::operator=(const ::testing::Message& reason) const {
  if (EveryTestMustRun()) {
    ADD_FAILURE_AT(file, line) << "Cannot run here, and every test must run (NUVA_REQUIRE_ALL=1): " << reason;
    return;
  }
  // GoogleTest puts a skip at this line; the message names the test's own.
  GTEST_SKIP() << file << ":" << line << ": " << reason;
}

std::string ReportLine(const std::string& message) {
  return message + " in line 0 of module NUVASETU at address 0000:0000";
}

std::string RedirectedReport(const std::string& message) { return "\r\n" + ReportLine(message) + "\r\n"; }

const Screen& ProgramTest::OnScreen() const {
  FlushConsole();
  return backend.screen;
}

// A new directory of a random name that only its owner may use, as mkdtemp makes it (there
// is no mkdtemp on Windows).
std::string MakeTempDir() {
  namespace fs = std::filesystem;
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path path = fs::temp_directory_path() / ("nuvatest-" + std::to_string(random()));
    std::error_code error;
    if (fs::create_directory(path, error)) {
      fs::permissions(path, fs::perms::owner_all, error);
      return path.string();
    }
  }
  ADD_FAILURE() << "no temporary directory could be made";
  return {};
}

std::string Shown(const std::string& bytes) {
  constexpr std::size_t kLongest = 120;
  static const char kHex[] = "0123456789abcdef";
  std::string shown;
  for (std::size_t i = 0; i < bytes.size() && i < kLongest; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c >= 32 && c < 127) {
      shown += static_cast<char>(c);
    } else {
      shown += "\\x";
      shown += kHex[c >> 4];
      shown += kHex[c & 15];
    }
  }
  if (bytes.size() > kLongest) shown += "... (" + std::to_string(bytes.size()) + " bytes)";
  return shown;
}

void RemoveTree(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

void ProgramTest::SetUp() {
  ResetState();
  AttachBackend(&backend);
  previousDir_ = std::filesystem::current_path().string();
  dir = MakeTempDir();
  std::filesystem::current_path(dir);
}

void ProgramTest::TearDown() {
  std::filesystem::current_path(previousDir_);
  RemoveTree(dir);
  AttachBackend(nullptr);
}

void ProgramTest::WriteFile(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string ProgramTest::ReadFile(const std::string& name) const {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

bool ProgramTest::FileExists(const std::string& name) const {
  return std::filesystem::exists(std::filesystem::symlink_status(name));
}

void ProgramTest::WriteStartupRecord() {
  WriteFile("rwc.ovl", "\"NUVA\",\"1.0\",\"runner\",42,\"km\",7\r\n");
}

}  // namespace nuva::test
