#include "platform/process.h"
#include "platform/posix/io.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "lifecycle/main.h"
#include "support/test_support.h"

namespace nuva {
namespace {

using namespace test;
namespace fs = std::filesystem;


class ProcessTest : public ProgramTest {
 protected:
  void WriteProgram(const std::string& name, const std::string& bytes, mode_t mode = 0755) {
    WriteFile(name, bytes);
    chmod(name.c_str(), mode);
  }
};

// --- Finding the main program -----------------------------------------------------

TEST_F(ProcessTest, LocateMainProgramFindsNuvaExeAndChecksIt) {
  const std::string kScript = "#!/bin/sh\nexit 0\n";
  struct Case {
    std::string name;
    std::function<void()> setup;
    std::optional<Failure> failure;
    std::string found;  // the name found in the directory, on success
  };
  const Case cases[] = {
      {"no file", [] {}, Failure::kFileNotFound, ""},
      {"NUVA.EXE", [&] { WriteProgram("NUVA.EXE", kScript); }, std::nullopt, "NUVA.EXE"},
      {"lower case", [&] { WriteProgram("nuva.exe", kScript); }, std::nullopt, "nuva.exe"},
      {"the exact spelling first",
       [&] { WriteProgram("Nuva.Exe", kScript); WriteProgram("NUVA.EXE", kScript); }, std::nullopt, "NUVA.EXE"},
      {"else the first in byte order",
       [&] { WriteProgram("nuva.exe", kScript); WriteProgram("Nuva.exe", kScript); }, std::nullopt, "Nuva.exe"},
      {"other names do not count",
       [&] { WriteProgram("NUVA.COM", kScript); WriteProgram("nuva", kScript); WriteProgram("NUVA.EXE.bak", kScript); },
       Failure::kFileNotFound, ""},
      {"a link to a program", [&] { fs::create_directory("bin"); WriteProgram("bin/real", kScript);
                                    fs::create_symlink("bin/real", "NUVA.EXE"); }, std::nullopt, "NUVA.EXE"},
      {"a directory", [] { fs::create_directory("NUVA.EXE"); }, Failure::kBadFileMode, ""},
      {"a device", [] { fs::create_symlink("/dev/null", "NUVA.EXE"); }, Failure::kBadFileMode, ""},
      {"a dangling link", [] { fs::create_symlink("missing", "nuva.exe"); }, Failure::kFileNotFound, ""},
      {"no execute bit", [&] { WriteProgram("NUVA.EXE", kScript, 0644); }, Failure::kAccessError, ""},
      {"no permission bits", [&] { WriteProgram("NUVA.EXE", kScript, 0000); }, Failure::kAccessError, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
    c.setup();
    std::string path = "(unset)";

    const std::optional<Failure> failure = LocateMainProgram("nuva", path);

    EXPECT_EQ(failure, c.failure);
    EXPECT_EQ(path, c.failure ? "(unset)" : dir + "/" + c.found);
  }
}

TEST_F(ProcessTest, WithNoFileLeftToOpenTheCheckFailsWithTooManyFiles) {
  WriteProgram("NUVA.EXE", "#!/bin/sh\n");
  const ChildResult result = InChild([] {
    const int lowestFree = open("/dev/null", O_RDONLY);
    close(lowestFree);
    struct rlimit limit {};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(lowestFree);  // every descriptor number is taken
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return std::string("setrlimit failed");
    std::string path;
    const auto failure = LocateMainProgram("nuva", path);
    return std::string(failure ? FailureMessage(*failure) : "found");
  });
  EXPECT_EQ(result.output, "Too many files");
}

// --- The hand-over ------------------------------------------------------------------

TEST_F(ProcessTest, TheMainProgramReceivesTheTailTheEnvironmentAndTheDirectory) {
  WriteProgram("NUVA.EXE",
               "#!/bin/sh\n"
               "printf '%s\\0' \"$0\" \"$@\" > args.bin\n"
               "pwd -P > cwd.txt\n"
               "printf '%s' \"$NUVA_PROBE\" > env.txt\n"
               "exit 7\n");
  const std::string program = dir + "/NUVA.EXE";
  const std::vector<std::string> tail = {"--help", "", "two  words", " ", "caf\xc3\xa9", "\xff\x01\x7f", "*", "$HOME"};
  const ChildResult result = InChild([&] {
    setenv("NUVA_PROBE", "a b\xc3\xa9=1", 1);
    ReplaceWithMainProgram(program, tail);
    _exit(255);
    return std::string();
  });
  EXPECT_EQ(result.exitCode, 7) << "the main program's exit code is the process's";
  std::string expectedArgs = program + '\0';
  for (const std::string& argument : tail) expectedArgs += argument + '\0';
  EXPECT_EQ(ReadFile("args.bin"), expectedArgs);
  EXPECT_EQ(ReadFile("cwd.txt"), fs::canonical(dir).string() + "\n");
  EXPECT_EQ(ReadFile("env.txt"), "a b\xc3\xa9=1");
}

// The platform says why the start failed; the hand-over prints its run-time error.
TEST_F(ProcessTest, ALateFailurePrintsTheRunTimeErrorAndEndsWith255) {
  struct Case {
    std::string name;
    std::string program;  // file content; empty: no file
    std::vector<std::string> tail;
    std::string printed;
  };
  const Case cases[] = {
      {"not a program", std::string("\x7f" "garbage\x01\x02\x03", 11), {},
       "\r\nrun-time error R6006\r\n- bad format on exec\r\n"},
      {"an argument too long to pass", "#!/bin/sh\nexit 0\n", {std::string(200000, 'x')},
       "\r\nrun-time error R6007\r\n- bad environment on exec\r\n"},
      {"gone since the check", "", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove("NUVA.EXE");
    if (!c.program.empty()) WriteProgram("NUVA.EXE", c.program);
    const std::string program = dir + "/NUVA.EXE";
    const ChildResult result = InChild([&] {
      const int exitCode = HandOver(backend, program, c.tail);
      return std::to_string(exitCode) + " " + backend.standardOutput;
    });
    EXPECT_EQ(result.output, "255 " + c.printed);
  }
}

// --- Deeper than PATH_MAX ---------------------------------------------------------

// Enough directories of long names for a path longer than PATH_MAX, made and entered one by
// one (the whole path is too long for any call). Returns how many.
constexpr int kDeepLevels = PATH_MAX / 200 + 2;
const std::string kDeepName(199, 'd');

bool EnterDeepDirectory() {
  for (int level = 0; level < kDeepLevels; ++level) {
    if (mkdir(kDeepName.c_str(), 0755) != 0 || chdir(kDeepName.c_str()) != 0) return false;
  }
  return true;
}

// Removes what EnterDeepDirectory made, from inside it, with `files` in the deepest one.
void LeaveDeepDirectory(const std::vector<std::string>& files) {
  for (const std::string& file : files) unlink(file.c_str());
  for (int level = 0; level < kDeepLevels; ++level) {
    if (chdir("..") != 0) return;
    rmdir(kDeepName.c_str());
  }
}

TEST_F(ProcessTest, TheMainProgramIsFoundAndStartedInADirectoryDeeperThanPathMax) {
  // A native program that shows what it was handed: cat of its own argument list.
  const char* const kCat = "/bin/cat";
  if (access(kCat, X_OK) != 0) NUVA_SKIP() << "no " << kCat;
  const ChildResult result = InChild([&] {
    if (!EnterDeepDirectory()) return std::string("could not make the deep directory");
    std::string seen;
    const auto directory = CurrentDirectory();
    if (directory && directory->size() <= PATH_MAX) seen += "not deep enough; ";
    if (symlink(kCat, "NUVA.EXE") != 0) return std::string("symlink failed");
    std::string path = "(unset)";
    const auto failure = LocateMainProgram("nuva", path);
    seen += failure ? std::string(FailureMessage(*failure)) : "found";
    seen += std::string(", ") + (directory && path == *directory + "/NUVA.EXE" ? "the full path" : "path " + path);
    const pid_t pid = fork();
    if (pid == 0) {
      const int out = open("argv.bin", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, STDOUT_FILENO);
      close(out);
      ReplaceWithMainProgram(path, {"-u", "/proc/self/cmdline"});
      _exit(255);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    std::ifstream in("argv.bin", std::ios::binary);
    const std::string argv((std::istreambuf_iterator<char>(in)), {});
    seen += ", exit " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    seen += argv == path + '\0' + "-u" + '\0' + "/proc/self/cmdline" + '\0' ? ", handed its path and the tail"
                                                                          : ", handed " + Shown(argv);
    LeaveDeepDirectory({"NUVA.EXE", "argv.bin"});
    return seen;
  });
  EXPECT_EQ(result.output, "found, the full path, exit 0, handed its path and the tail");
}

TEST_F(ProcessTest, WhereTheCurrentDirectoryCannotBeToldTheFirstArgumentIsTheRelativeName) {
  if (access("/bin/cat", X_OK) != 0) NUVA_SKIP() << "no /bin/cat";
  fs::copy_file("/bin/cat", "NUVA.EXE");  // a link to /bin/cat would lead into the new root
  fs::create_directory("root");
  const ChildResult located = InChild([] {
    // The current directory stays outside the new root: it can be used, not told.
    if (chroot("root") != 0) return std::string("skip: chroot needs root");
    std::string path = "(unset)";
    const auto failure = LocateMainProgram("nuva", path);
    return (CurrentDirectory() ? "told, " : "") + (failure ? std::string(FailureMessage(*failure)) : "found") +
           ", " + path;
  });
  if (located.output.starts_with("skip:")) NUVA_SKIP() << located.output;
  EXPECT_EQ(located.output, "found, ./NUVA.EXE");

  const ChildResult started = InChild([] {
    const int out = open("argv.bin", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, STDOUT_FILENO);
    close(out);
    ReplaceWithMainProgram("./NUVA.EXE", {"/proc/self/cmdline"});
    _exit(255);
    return std::string();
  });
  EXPECT_EQ(started.exitCode, 0);
  EXPECT_EQ(Shown(ReadFile("argv.bin")), Shown(std::string("./NUVA.EXE\0/proc/self/cmdline\0", 30)));
}

}  // namespace
}  // namespace nuva
