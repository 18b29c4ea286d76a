#include "datafiles/settings.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "core/state.h"
#include "datafiles/error_handlers.h"
#include "platform/files.h"
#include "support/private_mounts.h"
#include "support/test_support.h"

namespace nuva {
namespace {

using namespace test;


#ifndef _WIN32
// The lowest descriptor number free: it grows when a file is left open.
int LowestFreeDescriptor() {
  const int fd = open("/dev/null", O_RDONLY);
  close(fd);
  return fd;
}
#endif

// Names in `directory` that a save may leave behind: its temporary files.
std::vector<std::string> TemporaryFiles(const std::string& directory) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".rwc.cnf.")) names.push_back(name);
  }
  return names;
}


class SettingsTest : public ProgramTest {
 protected:
  std::vector<std::string> Codes() const {
    return {runningOrder, walkingOrder, cyclingOrder, colorCode, soundCode};
  }
};

const std::vector<std::string> kDefaults = {"1", "2", "3", "3", "1"};
// How much of a data file is read, and of an item kept.
constexpr std::size_t kReadLimit = std::size_t{64} * 1024 * 1024;
constexpr std::size_t kItemLimit = std::size_t{64} * 1024;

// --- Reading ------------------------------------------------------------------------

TEST_F(SettingsTest, LoadSettingsReadsTheFiveCodesByTheReadingRules) {
  struct Case {
    std::string name;
    std::optional<std::string> file;  // none: no settings file
    std::vector<std::string> codes;
    std::string missing;
  };
  const std::string kNul(1, '\0');
  const Case cases[] = {
      {"quoted", "\"2\",\" \",\"1\",\"2\",\"2\"\r\n", {"2", " ", "1", "2", "2"}, "n"},
      {"unquoted with blanks", "  1 , 2,3 ,1, 2", {"1", "2", "3", "1", "2"}, "n"},
      {"quoted, one per CR LF line", "\"1\"\r\n\"2\"\r\n\"3\"\r\n\"1\"\r\n\"2\"\r\n", {"1", "2", "3", "1", "2"}, "n"},
      {"unquoted, one per CR LF line", "1\r\n2\r\n3\r\n1\r\n2\r\n", {"1", "2", "3", "1", "2"}, "n"},
      {"quoted, LF-only lines", "\"1\"\n\"2\"\n\"3\"\n\"1\"\n\"2\"\n", kDefaults, "y"},
      {"unquoted, LF-only lines", "1\n2\n3\n1\n2\n", kDefaults, "y"},
      {"Ctrl-Z inside the line", "\"2\",\"3\",\x1a\"1\",\"2\",\"1\"\r\n", kDefaults, "y"},
      {"Ctrl-Z inside the fifth item", "\"2\",\"3\",\"1\",\"2\",\"1\x1a" "2\"\r\n", {"2", "3", "1", "2", "1"}, "n"},
      {"Ctrl-Z after the line", "\"2\",\"3\",\"1\",\"2\",\"1\"\r\n\x1a\"9\"", {"2", "3", "1", "2", "1"}, "n"},
      {"four items, defaults replace them too", "\"3\",\"1\",\"2\",\"1\"\r\n", kDefaults, "y"},
      {"a trailing comma is no fifth item", "\"3\",\"1\",\"2\",\"1\",", kDefaults, "y"},
      {"empty file", "", kDefaults, "y"},
      {"no file", std::nullopt, kDefaults, "y"},
      {"extra items and lines ignored", "\"3\",\"1\",\"2\",\"2\",\"2\",\"9\"\r\n\"8\"\r\n", {"3", "1", "2", "2", "2"}, "n"},
      {"quoted blank, unquoted blank", "\" \", ,3,1,2\r\n", {" ", "", "3", "1", "2"}, "n"},
      {"NUL dropped", "\"1" + kNul + "\"," + kNul + "2,\"3\",\"" + kNul + "\",\"2\"\r\n", {"1", "2", "3", "", "2"}, "n"},
      {"quoted keeps commas and line ends", "\"1,\r\n2\",\"2\",\"3\",\"1\",\"2\"", {"1,\r\n2", "2", "3", "1", "2"}, "n"},
      {"quoted: blanks skipped, other text begins the next item", "\"1\"  x,\"2\"  \r\n\"3\",\"1\"", {"1", "x", "2", "3", "1"}, "n"},
      {"quoted: the end of the file closes it", "\"1\",\"2\",\"3\",\"1\",\"2", {"1", "2", "3", "1", "2"}, "n"},
      {"unquoted: tabs removed in front only, blanks at both ends", "\t1\t,  \t2  ,3 3,1,2", {"1\t", "2", "3 3", "1", "2"}, "n"},
      {"unquoted: an LF and a CR after it are dropped", "1\n\r2,2\n,3,1,2\r\n", {"12", "2", "3", "1", "2"}, "n"},
      {"an empty line is an empty item", "\r\n\"2\",\"3\",\"1\",\"2\"\r\n", {"", "2", "3", "1", "2"}, "n"},
      {"hand-edited codes are stored as read", "\"7\",\"x\",\"12\",\" 2\",\"2.5\"\r\n", {"7", "x", "12", " 2", "2.5"}, "n"},
      {"a code keeps its first 64 KiB, quoted or not",
       "\"" + std::string(kItemLimit + 1000, 'q') + "\"," + std::string(kItemLimit + 1, 'u') + ",3,1,2\r\n",
       {std::string(kItemLimit, 'q'), std::string(kItemLimit, 'u'), "3", "1", "2"}, "n"},
      {"a line that ends right at 64 MiB is read", std::string(kReadLimit - 21, ' ') + "\"2\",\"3\",\"1\",\"2\",\"1\"\r\n",
       {"2", "3", "1", "2", "1"}, "n"},
      {"past 64 MiB the file has ended", std::string(kReadLimit - 2, ' ') + "\"2\",\"3\",\"1\",\"2\",\"1\"\r\n",
       kDefaults, "y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + ": " + (c.file ? Shown(*c.file) : "(no file)"));
    std::filesystem::remove("rwc.cnf");
    if (c.file) WriteFile("rwc.cnf", *c.file);
    runningOrder = walkingOrder = cyclingOrder = colorCode = soundCode = "?";
    settingsMissing = c.missing != "y";  // the load must set it either way
    activeHandler = ErrorHandler::kStartupFileError;
#ifndef _WIN32
    const int freeBefore = LowestFreeDescriptor();
#endif

    LoadSettings();

    EXPECT_EQ(Codes(), c.codes);
    EXPECT_EQ(settingsMissing, c.missing == "y");
    EXPECT_EQ(activeHandler, ErrorHandler::kSettingsOpenError) << "the lenient handler stays active";
#ifndef _WIN32
    EXPECT_EQ(LowestFreeDescriptor(), freeBefore) << "the file is closed";
#endif
    EXPECT_EQ(FileExists("rwc.cnf"), c.file.has_value()) << "the load creates no file";
    EXPECT_EQ(backend.standardOutput, "") << "no message";
  }
}

TEST_F(SettingsTest, AnUnreadableSettingsFileGivesTheDefaultsQuietly) {
  std::filesystem::create_directory("rwc.cnf");  // opens, but every read fails
  LoadSettings();
  EXPECT_EQ(Codes(), kDefaults);
  EXPECT_TRUE(settingsMissing);
  EXPECT_EQ(backend.standardOutput, "");
  EXPECT_EQ(backend.plainText, "");
}

#ifndef _WIN32  // a private root, which only a POSIX system gives
TEST_F(SettingsTest, FromDriveATheSettingsFileIsOnDriveBAndAMissingDriveBGivesTheDefaults) {
  // At the root of a private one, in a mount namespace of the test's own.
  const std::string result = InChild([this] {
    if (std::string skip = EnterPrivateMounts(); !skip.empty()) return skip;
    if (std::string skip = EnterPrivateRoot(dir + "/root"); !skip.empty()) return skip;
    driveLetter = "A";
    std::string seen;
    LoadSettings();  // no /b yet: the drive holds no disk
    seen += (settingsMissing ? "y" : "n") + colorCode + ";";
    std::filesystem::create_directory("/b");
    WriteFile("/b/rwc.cnf", "\"3\",\"2\",\"1\",\"2\",\"2\"\r\n");
    WriteFile("/rwc.cnf", "\"1\",\"1\",\"1\",\"1\",\"1\"\r\n");  // the current directory's is not used
    LoadSettings();
    seen += (settingsMissing ? "y" : "n") + runningOrder + walkingOrder + cyclingOrder + colorCode + soundCode + ";";
    colorChoice = 1;
    soundChoice = 1;
    SaveSettings();
    seen += ReadFile("/b/rwc.cnf");
    return seen;
  }).output;
  if (result.starts_with("skip:")) NUVA_SKIP() << result;
  EXPECT_EQ(result, "y3;n32122;\"3\",\"2\",\"1\",\"1\",\"1\"\r\n");
}

#endif  // a private root

// --- Writing ------------------------------------------------------------------------

TEST_F(SettingsTest, SaveWritesTheOneLineOfFiveQuotedCodes) {
  struct Case {
    std::vector<std::string> events;
    std::int16_t color, sound;
    std::string line;
  };
  const Case cases[] = {
      {{"2", " ", "1"}, 2, 2, "\"2\",\" \",\"1\",\"2\",\"2\"\r\n"},
      {{"1", "2", "3"}, 3, 1, "\"1\",\"2\",\"3\",\"3\",\"1\"\r\n"},
      {{"", "", ""}, -1, 0, "\"\",\"\",\"\",\"-1\",\"0\"\r\n"},
      {{"7", "x", "3"}, -32768, 32767, "\"7\",\"x\",\"3\",\"-32768\",\"32767\"\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Shown(c.line));
    WriteFile("rwc.cnf", "\"3\",\"3\",\"3\",\"3\",\"3\",\"extra\"\r\n\"more\"\r\n");
    runningOrder = c.events[0];
    walkingOrder = c.events[1];
    cyclingOrder = c.events[2];
    colorChoice = c.color;
    soundChoice = c.sound;
    activeHandler = ErrorHandler::kSettingsOpenError;

    SaveSettings();

    EXPECT_EQ(ReadFile("rwc.cnf"), c.line) << "only the new line, nothing of the old file";
    EXPECT_EQ(SettingsLine(), c.line);
    EXPECT_EQ(activeHandler, ErrorHandler::kStartupFileError) << "the fatal handler from now on";
    EXPECT_EQ(colorCode, std::to_string(c.color));
    EXPECT_EQ(soundCode, std::to_string(c.sound));
    EXPECT_TRUE(TemporaryFiles(".").empty());
  }
}

TEST_F(SettingsTest, WithOneCharacterCodesTheFileIs21Bytes) {
  runningOrder = "2";
  walkingOrder = " ";
  cyclingOrder = "1";
  colorChoice = 2;
  soundChoice = 2;
  SaveSettings();
  EXPECT_EQ(ReadFile("rwc.cnf").size(), 21u);
}

TEST_F(SettingsTest, ASavedFileLoadsBackAsSaved) {
  runningOrder = " ";
  walkingOrder = "1";
  cyclingOrder = "2";
  colorChoice = 1;
  soundChoice = 2;
  SaveSettings();
  LoadSettings();
  EXPECT_EQ(Codes(), (std::vector<std::string>{" ", "1", "2", "1", "2"}));
  EXPECT_FALSE(settingsMissing);
}

// --- Saving faults ------------------------------------------------------------------
#ifndef _WIN32  // made with mounts, file modes and children ended halfway, a POSIX system's own

// What a save left: the exit code, the settings file, any temporary files and the report on
// the redirected standard output, joined by NULs so that a child can send it back.
// `standardOutput` is read once the save has ended.
std::string SaveAndObserve(const std::string& standardOutput) {
  runningOrder = "1";
  walkingOrder = "2";
  cyclingOrder = "3";
  colorChoice = 2;
  soundChoice = 1;
  std::string exit = "returned";
  try {
    SaveSettings();
  } catch (const ProgramEnd& end) {
    exit = std::to_string(end.exitCode);
  }
  const std::string name = SettingsFileName();
  const std::string directory = std::filesystem::path(name).parent_path().string();
  std::error_code error;
  std::string file = "(missing)";
  if (std::filesystem::is_directory(name, error)) {
    file = "(directory)";
  } else if (std::filesystem::exists(name, error)) {
    std::ifstream in(name, std::ios::binary);
    file.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::string leftovers;
  for (const auto& left : TemporaryFiles(directory.empty() ? "." : directory)) leftovers += left + " ";
  return exit + '\0' + file + '\0' + leftovers + '\0' + standardOutput;
}

TEST_F(SettingsTest, AFailedSaveReportsAndLeavesTheOldFileAsItWas) {
  const std::string kOld = "\"3\",\"1\",\"2\",\"1\",\"2\"\r\nmore\r\n";
  // Under a private root of a child: /b is whatever the case needs.
  auto chrootToDriveA = [this](bool bAsFile) {
    if (std::string skip = EnterPrivateMounts(); !skip.empty()) return skip;
    if (std::string skip = EnterPrivateRoot(dir + "/root"); !skip.empty()) return skip;
    if (bAsFile) WriteFile("/b", "not a drive");
    driveLetter = "A";
    return std::string();
  };
  // A one-page disk in a private mount namespace; the old file fills it.
  auto tinyDisk = [this, kOld](bool readOnly) {
    if (std::string skip = EnterPrivateMounts(); !skip.empty()) return skip;
    mkdir("disk", 0755);
    if (mount("tmpfs", "disk", "tmpfs", 0, "size=4k") != 0 || chdir("disk") != 0) {
      return std::string("skip: cannot mount a tmpfs");
    }
    WriteFile("rwc.cnf", kOld);
    if (readOnly && mount(nullptr, ".", nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
      return std::string("skip: cannot remount read-only");
    }
    return std::string();
  };
  struct Case {
    std::string name;
    bool inChild;
    std::function<std::string()> prepare;  // "" or "skip: why"
    std::string message;
    std::string fileAfter;
  };
  const Case cases[] = {
      {"read-only file", false, [&] { WriteFile("rwc.cnf", kOld); chmod("rwc.cnf", 0444); return std::string(); },
       "Path/File access error", kOld},
      {"a directory named rwc.cnf", false, [&] { std::filesystem::create_directory("rwc.cnf"); return std::string(); },
       "Path/File access error", "(directory)"},
      {"current directory removed", false,
       [&] {
         std::filesystem::create_directory("gone");
         std::filesystem::current_path("gone");
         std::filesystem::remove(dir + "/gone");
         return std::string();
       },
       "File not found", "(missing)"},
      {"link into a missing directory", false,
       [&] { std::filesystem::create_symlink("nowhere/rwc.cnf", "rwc.cnf"); return std::string(); },
       "File not found", "(missing)"},
      {"failure right before the rename", false,
       [&] {
         WriteFile("rwc.cnf", kOld);
         beforeReplaceRename = [](const std::string&) { return EIO; };
         return std::string();
       },
       "Device I/O error", kOld},
      {"disk full", true, [&] { return tinyDisk(false); }, "Disk full", kOld},
      {"write-protected disk", true, [&] { return tinyDisk(true); }, "Permission denied", kOld},
      {"drive A, no /b", true, [&] { return chrootToDriveA(false); }, "Disk not ready", "(missing)"},
      {"drive A, /b is a file", true, [&] { return chrootToDriveA(true); }, "Disk not ready", "(missing)"},
  };
  std::string skipped;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetState();
    AttachBackend(&backend);
    backend.standardOutput.clear();
    backend.outputIsConsole = false;
    RemoveTree(dir);
    std::filesystem::create_directory(dir);
    std::filesystem::current_path(dir);

    auto run = [&] {
      const std::string skip = c.prepare();
      if (!skip.empty()) return skip;
      return SaveAndObserve(backend.standardOutput);
    };
    const std::string result = c.inChild ? InChild(run).output : run();
    beforeReplaceRename = nullptr;
    std::filesystem::current_path(dir);
    if (result.starts_with("skip:")) {
      skipped += c.name + " (" + result + "); ";
      continue;
    }
    const std::string expected =
        std::string("255") + '\0' + c.fileAfter + '\0' + "" + '\0' + RedirectedReport(c.message);
    EXPECT_EQ(Shown(result), Shown(expected)) << "exit code, file after, temporary files left, report";
  }
  if (!skipped.empty()) NUVA_SKIP() << "not run: " << skipped;
}

TEST_F(SettingsTest, ASaveKilledBeforeTheRenameLeavesTheOldFileWhole) {
  const std::string kOld = "\"3\",\"1\",\"2\",\"1\",\"2\"\r\n";
  WriteFile("rwc.cnf", kOld);
  const ChildResult result = InChild([] {
    beforeReplaceRename = [](const std::string& temporary) -> int {
      // The new line is complete on disk, and the old file not yet touched: die right here.
      std::ifstream in(temporary, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), {});
      _exit(bytes == "\"1\",\"2\",\"3\",\"2\",\"1\"\r\n" ? 9 : 8);
    };
    SaveAndObserve("");
    return std::string("the save went on");
  });
  EXPECT_EQ(result.exitCode, 9) << "8: the temporary file was incomplete; 0: " << result.output;
  EXPECT_EQ(ReadFile("rwc.cnf"), kOld);
}
#endif  // mounts, modes and children

}  // namespace
}  // namespace nuva
