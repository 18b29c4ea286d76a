#include "support/test_support.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "lifecycle/state.h"

namespace nuva::test {

std::string MakeTempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "nuvatest-XXXXXX").string();
  if (!mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed";
  return pattern;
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
