// Saving the settings under faults that strike while the user is in the dialog: the
// start-up reads succeed, then the disk fills, turns read-only or goes away just before
// Enter on the Save box. Each save must end in the standard error report over the
// setup screen, exit code 255 and no hand-over, with the old settings file whole and no
// temporary file left. And a save killed at any moment leaves the old file or the new
// one, never a partial one.
//
// The plainer faults of a save (a read-only file, a directory named rwc.cnf, a one-page
// disk holding the old file, a read-only disk, the current directory removed, a failure
// right before the rename) are covered where SaveSettings itself is tested.
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "core/state.h"
#include "lifecycle/main.h"
#include "datafiles/settings.h"
#include "platform/posix/pending_file.h"
#include "support/private_mounts.h"
#include "support/test_support.h"

namespace nuva {
namespace {

using namespace test;
namespace fs = std::filesystem;

const std::string kOld = "\"1\",\"2\",\"3\",\"1\",\"1\"\r\n";
const std::string kNew = "\"1\",\"2\",\"3\",\"2\",\"1\"\r\n";  // Scheme 2
// Tab to Colour, Right to Scheme 2, Tab Tab to the Save box, Enter.
const std::vector<std::string> kSaveKeys = {kTab, kRight, kTab, kTab, kEnter};
constexpr std::size_t kEnterKey = 4;
constexpr uid_t kNobody = 65534;


std::string Contents(const std::string& name) {
  if (!fs::exists(fs::symlink_status(name))) return "(missing)";
  // Never opened: a FIFO would wait for a writer.
  if (fs::is_character_file(name)) return "(character device)";
  if (fs::is_fifo(name)) return "(FIFO)";
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary files a save may leave in the current directory: hidden names.
std::string Leftovers() {
  std::string names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(".", error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".")) names += name + " ";
  }
  return names;
}

// What a child reported, or "the child died" when it did not get that far.
std::string ChildOutput(const std::function<std::string()>& body) {
  const ChildResult child = InChild(body);
  return child.exitCode == -1 ? "the child died" : child.output;
}

// A memory console whose user, right before pressing the key at `faultBeforeKey`, sees the
// fault happen to the files.
class FaultingBackend : public MemoryBackend {
 public:
  InputEvent WaitEvent() override {
    if (handedOut++ == faultBeforeKey && fault) skip = fault();
    return MemoryBackend::WaitEvent();
  }
  std::function<std::string()> fault;  // "" once done, or "skip: why" when it cannot be made
  std::size_t faultBeforeKey = kEnterKey;
  std::size_t handedOut = 0;
  std::string skip;
};

// --- The faults, each made in the child while the dialog is open -------------------

// A private mount namespace, so that what the fault mounts is gone with the child.
std::string PrivateMounts() { return EnterPrivateMounts(); }

// Writes files of `blockBytes` each until the disk refuses: its blocks or its inodes run out.
void FillDisk(const std::string& prefix, std::size_t blockBytes) {
  const std::string block(blockBytes, 'f');
  for (int n = 0;; ++n) {
    std::ofstream out(prefix + std::to_string(n), std::ios::binary);
    if (!out) return;
    out << block;
    out.flush();
    if (!out) return;
  }
}

// A small empty tmpfs mounted over the working directory and entered.
std::string MountTinyDisk(const std::string& dir, const std::string& options) {
  if (std::string skip = PrivateMounts(); !skip.empty()) return skip;
  if (mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) != 0 || chdir(dir.c_str()) != 0) {
    return "skip: cannot mount a tmpfs";
  }
  return "";
}

struct Case {
  std::string name;
  bool withOldFile;
  std::function<std::string(const std::string& dir)> fault;
  std::string message;       // of the report
  std::string fileAfter;     // rwc.cnf as seen through its name afterwards
};

class SaveFaultsTest : public ProgramTest {
 protected:
  // Fresh files, then the whole program in a child, the fault striking before Enter.
  // Returns what a user and the disk show afterwards, or "skip: why".
  std::string RunCase(const Case& c) {
    RemoveTree(dir);
    fs::create_directory(dir);
    fs::current_path(dir);
    WriteStartupRecord();
    WriteFile("NUVA.EXE", "#!/bin/sh\nexit 0\n");
    chmod("NUVA.EXE", 0755);
    if (c.withOldFile) WriteFile("rwc.cnf", kOld);

    const std::string result = ChildOutput([&] {
      FaultingBackend faulting;
      faulting.fault = [&] { return c.fault(dir); };
      faulting.PushKeys(kSaveKeys);
      faulting.whenIdle = [&] { faulting.PushKeys({"x"}); };  // answers the report's prompt
      const Outcome outcome = RunProgram(faulting);
      if (!faulting.skip.empty()) return faulting.skip;
      const std::string line = ReportLine(c.message);
      return "exit " + std::to_string(outcome.exitCode) + (outcome.mainProgram ? ", handed over" : "") +
             " | row 11: " + RowText(faulting.screen, 11, 1, static_cast<int>(line.size())) +
             " | row 13: " + RowText(faulting.screen, 13, 1, 31) + " | rwc.cnf: " + Shown(Contents("rwc.cnf")) +
             (fs::is_symlink("rwc.cnf") ? " (link)" : "") +
             " | leftovers: " + Leftovers();
    });
    fs::create_directories(dir);  // a case may have removed it
    chmod(dir.c_str(), 0700);     // or left it read-only
    fs::current_path(dir);
    return result;
  }

  // Runs each case and hands its result to `check`; returns the cases that could not run.
  template <std::size_t N, typename Check>
  std::string RunCases(const Case (&cases)[N], Check check) {
    std::string skipped;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const std::string result = RunCase(c);
      if (result.starts_with("skip:")) {
        skipped += c.name + " (" + result + "); ";
        continue;
      }
      check(c, result);
    }
    return skipped;
  }
};

TEST_F(SaveFaultsTest, AFaultAtTheSaveEndsInTheReportOverTheScreenWithTheOldFileWhole) {
  const Case cases[] = {
      {"the disk fills up before the first save", false,
       [](const std::string& folder) {
         std::string skip = MountTinyDisk(folder, "size=64k");
         if (skip.empty()) FillDisk("filler", 4096);
         return skip;
       },
       "Disk full", "(missing)"},
      {"no inode left for the temporary file", true,
       [](const std::string& folder) {
         std::string skip = MountTinyDisk(folder, "size=1m,nr_inodes=16");
         if (!skip.empty()) return skip;
         std::ofstream("rwc.cnf", std::ios::binary) << kOld;
         FillDisk("inode", 1);
         return std::string();
       },
       "Disk full", Shown(kOld)},
      {"the directory becomes a read-only bind mount", true,
       [](const std::string& folder) {
         std::string skip = PrivateMounts();
         if (!skip.empty()) return skip;
         if (mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
             mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0 ||
             chdir(folder.c_str()) != 0) {
           return std::string("skip: cannot bind-mount read-only");
         }
         return std::string();
       },
       "Permission denied", Shown(kOld)},
      {"rwc.cnf becomes a link to a read-only file", false,
       [](const std::string&) {
         std::ofstream("shared.cnf", std::ios::binary) << kOld;
         chmod("shared.cnf", 0444);
         fs::create_symlink("shared.cnf", "rwc.cnf");
         return std::string();
       },
       "Path/File access error", Shown(kOld) + " (link)"},
      // A rename over them would put a regular file in their place.
      {"rwc.cnf becomes a link to a device node", false,
       [](const std::string&) {
         if (mknod("null", S_IFCHR | 0666, makedev(1, 3)) != 0) return std::string("skip: mknod needs root");
         fs::create_symlink("null", "rwc.cnf");
         return std::string();
       },
       "Bad file mode", "(character device) (link)"},
      {"rwc.cnf becomes a FIFO", false,
       [](const std::string&) {
         mkfifo("rwc.cnf", 0666);
         return std::string();
       },
       "Bad file mode", "(FIFO)"},
      {"the working directory is removed with its files", true,
       [](const std::string& folder) {
         fs::remove_all(folder);
         return std::string();
       },
       "File not found", "(missing)"},
  };
  const std::string skipped = RunCases(cases, [](const Case& c, const std::string& result) {
    EXPECT_EQ(result, "exit 255 | row 11: " + ReportLine(c.message) + " | row 13: Hit any key to return to system" +
                          " | rwc.cnf: " + c.fileAfter + " | leftovers: ");
  });
  if (!skipped.empty()) NUVA_SKIP() << "not run: " << skipped;
}

// Directory write bits do not stop root: as root the user becomes nobody first. A folder the
// user may not make a file in, while the file itself is the user's to write, or a group the
// user is not in: the file is written in place, and the main program starts.
TEST_F(SaveFaultsTest, WhereTheFolderOrTheGroupStopsAReplacementTheSaveWritesInPlace) {
  const auto becomeNobody = [](const std::string& folder, gid_t fileGroup) {
    if (link("rwc.cnf", "other.cnf") != 0) return std::string("skip: no hard link");
    if (geteuid() != 0) return fileGroup == kNobody ? std::string() : std::string("skip: needs root to give a group");
    if (chown(folder.c_str(), kNobody, kNobody) != 0 || chown("rwc.cnf", kNobody, fileGroup) != 0 ||
        setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) {
      return std::string("skip: cannot become an unprivileged user");
    }
    return std::string();
  };
  const Case cases[] = {
      {"the directory becomes read-only, the file stays writable", true,
       [&](const std::string& folder) {
         std::string skip = becomeNobody(folder, kNobody);
         chmod(folder.c_str(), 0555);
         return skip;
       },
       "", Shown(kNew)},
      {"the file's group is one the user is not in", true,
       [&](const std::string& folder) { return becomeNobody(folder, 0); }, "", Shown(kNew)},
  };
  const std::string skipped = RunCases(cases, [](const Case& c, const std::string& result) {
    EXPECT_EQ(result.substr(0, result.find(" | ")), "exit 0, handed over");
    EXPECT_TRUE(result.ends_with(" | rwc.cnf: " + c.fileAfter + " | leftovers: ")) << result;
    EXPECT_EQ(Contents("other.cnf"), kNew) << "the file's other name: the same inode, written in place";
  });
  if (!skipped.empty()) NUVA_SKIP() << "not run: " << skipped;
}

// The ending-signal handler of the terminal backend, as it treats a save in progress.
void RemoveThenEnd(int signal) {
  RemovePendingTemporaryFile();
  ::signal(signal, SIG_DFL);
  raise(signal);
}

// A child saves the two lines by turns without a pause, so a signal after a random delay
// lands at a random point of some save: making the file, writing, syncing, renaming.
struct EndingCase {
  std::string name;
  std::vector<int> signals;      // sent by turns, one a round
  void (*handler)(int);          // installed for each of them in the child, or none
  std::uint32_t seed;            // fixed, so that a failing round can be repeated
  bool temporaryFileMayStay;     // nothing runs after SIGKILL to remove it
  bool inPlace;                  // the saver may not make a file in the folder: every save writes in place
};

TEST_F(SaveFaultsTest, ASaveEndedAtAnyMomentLeavesTheOldOrTheNewFileWhole) {
  const EndingCase cases[] = {
      {"caught ending signals: the handler removes the temporary file, wherever the save stood",
       {SIGTERM, SIGINT, SIGHUP, SIGQUIT}, RemoveThenEnd, 20240602, false, false},
      {"SIGKILL", {SIGKILL}, nullptr, 20240601, true, false},
      {"caught ending signals, the file written in place", {SIGTERM, SIGINT, SIGHUP, SIGQUIT}, RemoveThenEnd, 20240603,
       false, true},
      {"SIGKILL, the file written in place", {SIGKILL}, nullptr, 20240604, false, true},
  };
  // Directory write bits do not stop root: as root the saver is nobody, in nobody's folder.
  const bool asNobody = geteuid() == 0;
  constexpr int kRounds = 200;
  for (const EndingCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 random(c.seed);
    WriteFile("rwc.cnf", kOld);
    struct stat first {};
    stat("rwc.cnf", &first);
    if (c.inPlace) {
      if (asNobody) {
        ASSERT_EQ(chown(dir.c_str(), kNobody, kNobody), 0);
        ASSERT_EQ(chown("rwc.cnf", kNobody, kNobody), 0);
      }
      chmod(dir.c_str(), 0555);
    }
    int roundsWithLeftovers = 0;
    int roundsEndingNew = 0;
    for (int round = 0; round < kRounds; ++round) {
      const int sent = c.signals[static_cast<std::size_t>(round) % c.signals.size()];
      SCOPED_TRACE("round " + std::to_string(round) + ", signal " + std::to_string(sent));
      int ready[2];
      ASSERT_EQ(pipe(ready), 0);
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        close(ready[0]);
        if (c.inPlace && asNobody && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
          _exit(2);
        }
        if (c.handler) {
          for (const int signal : c.signals) ::signal(signal, c.handler);
        }
        ResetState();
        driveLetter = "C";
        runningOrder = "1";
        walkingOrder = "2";
        cyclingOrder = "3";
        soundChoice = 1;
        for (int n = 0;; ++n) {
          colorChoice = static_cast<std::int16_t>(n % 2 == 0 ? 2 : 1);
          SaveSettings();
          if (n == 0 && write(ready[1], "r", 1) != 1) _exit(1);
        }
      }
      close(ready[1]);
      char byte = 0;
      const bool started = read(ready[0], &byte, 1) == 1;
      close(ready[0]);
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
      kill(pid, sent);
      int status = 0;
      waitpid(pid, &status, 0);
      ASSERT_TRUE(started) << "the child's first save failed";
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sent) << "the child ended otherwise";

      const std::string bytes = ReadFile("rwc.cnf");
      EXPECT_TRUE(bytes == kOld || bytes == kNew) << "rwc.cnf holds " << Shown(bytes);
      if (bytes == kNew) ++roundsEndingNew;
      if (c.inPlace) {
        struct stat now {};
        stat("rwc.cnf", &now);
        EXPECT_EQ(now.st_ino, first.st_ino) << "written in place, never replaced";
      }
      if (!c.temporaryFileMayStay) {
        EXPECT_EQ(Leftovers(), "");
      }
      bool leftover = false;
      for (const auto& entry : fs::directory_iterator(".")) {
        const std::string name = entry.path().filename().string();
        if (name == "rwc.cnf") continue;
        EXPECT_TRUE(name.starts_with(".rwc.cnf.")) << "unexpected file " << name;
        fs::remove(entry.path());  // the next round starts clean
        leftover = true;
      }
      if (leftover) ++roundsWithLeftovers;
    }
    chmod(dir.c_str(), 0700);
    if (c.inPlace && asNobody) {
      chown(dir.c_str(), 0, 0);
      chown("rwc.cnf", 0, 0);
    }
    if (c.temporaryFileMayStay) {
      RecordProperty("rounds", kRounds);
      RecordProperty("roundsWithTemporaryFileLeft", roundsWithLeftovers);
      RecordProperty("roundsEndingWithTheNewFile", roundsEndingNew);
    }
  }
}

}  // namespace
}  // namespace nuva
