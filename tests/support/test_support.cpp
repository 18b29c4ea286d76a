#include "support/test_support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/state.h"
#include "display/console.h"

namespace nuva::test {

std::string ReportLine(const std::string& message) {
  return message + " in line 0 of module NUVASETU at address 0000:0000";
}

std::string RedirectedReport(const std::string& message) { return "\r\n" + ReportLine(message) + "\r\n"; }

const Screen& ProgramTest::OnScreen() const {
  FlushConsole();
  return backend.screen;
}

std::string MakeTempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "nuvatest-XXXXXX").string();
  if (!mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed";
  return pattern;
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

ChildResult InChild(const std::function<std::string()>& body) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {-1, "pipe failed"};
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipeFds[0]);
    fcntl(pipeFds[1], F_SETFD, FD_CLOEXEC);  // an exec'd program does not hold the pipe open
    std::string result;
    try {
      result = body();
    } catch (...) {
      result = "the child threw";
    }
    for (std::string_view rest = result; !rest.empty();) {
      const ssize_t written = write(pipeFds[1], rest.data(), rest.size());
      if (written <= 0) break;
      rest.remove_prefix(static_cast<std::size_t>(written));
    }
    _exit(0);
  }
  close(pipeFds[1]);
  std::string result;
  char buffer[4096];
  for (ssize_t got; (got = read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
    result.append(buffer, static_cast<std::size_t>(got));
  }
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, result};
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
