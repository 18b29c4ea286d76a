// Hand-edited and damaged data files of every odd kind, run through the whole program:
// each run either opens the setup screen, with the codes as read or with the defaults,
// or stops with the exact report line; none crashes or hangs, and leaving with Esc
// writes nothing.
#include <sys/stat.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

#include "display/palette.h"
#include "lifecycle/main.h"
#include "support/test_support.h"

namespace nuva {
namespace {

using namespace test;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kMegabyte = 1024 * 1024;
// How long one run may take: a settings file is read twice, a start-up record of 50 MB once.
// Either takes a fraction of this even under the sanitizers; a hang or a reading that grows
// faster than the file would far exceed it.
constexpr auto kSettingsRunLimit = std::chrono::seconds(1);
constexpr auto kHugeRecordRunLimit = std::chrono::seconds(2);


std::string Quoted(const std::string& code) { return "\"" + code + "\""; }

std::string Line(const std::string& a, const std::string& b, const std::string& c, const std::string& d,
                 const std::string& e) {
  return Quoted(a) + "," + Quoted(b) + "," + Quoted(c) + "," + Quoted(d) + "," + Quoted(e) + "\r\n";
}

// Every byte value in order.
std::string AllBytes() {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  return bytes;
}

// Every byte value that a quoted code can hold: all but the quote and Ctrl-Z, which end it.
std::string AllBytesAQuotedCodeHolds() {
  std::string bytes = AllBytes();
  std::erase_if(bytes, [](char c) { return c == '"' || c == '\x1a'; });
  return bytes;
}

class BadDataFileTest : public ProgramTest {
 protected:
  void WriteMainProgram() {
    WriteFile("NUVA.EXE", "#!/bin/sh\nexit 0\n");
    chmod("NUVA.EXE", 0755);
  }

  // The names in the working directory, sorted, with "/" after directories.
  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
      names.push_back(entry.path().filename().string() + (entry.is_directory() ? "/" : ""));
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Runs the whole program with Esc as the only key; `took` is how long the run lasted.
  Outcome RunWithEsc(Clock::duration& took) {
    backend.PushKeys({kEsc});
    const auto start = Clock::now();
    const Outcome outcome = RunProgram(backend);
    took = Clock::now() - start;
    return outcome;
  }

  // Starts every case from an empty directory and a fresh memory console.
  void Fresh() {
    for (const auto& entry : std::filesystem::directory_iterator(".")) std::filesystem::remove_all(entry.path());
    backend = MemoryBackend{};
  }

  // What the dialog shows of the loaded codes: the three event cells on row 8, the column of
  // the Colour asterisk on row 10 and of the Sound asterisk on row 12, the backdrop's paper.
  std::string Marks() const {
    std::string marks = "events \"";
    for (const int column : {26, 40, 54}) marks += static_cast<char>(At(8, column).ch);
    marks += "\" colour";
    for (const int column : {26, 41, 56}) {
      if (At(10, column).ch == '*') marks += " " + std::to_string(column);
    }
    marks += " sound";
    for (const int column : {26, 35}) {
      if (At(12, column).ch == '*') marks += " " + std::to_string(column);
    }
    return marks + " backdrop paper " + std::to_string(At(2, 1).paper);
  }
};

// What the screen shows for the codes read, as Marks() writes it.
std::string ExpectedMarks(const std::string& events, int colorColumn, int soundColumn, int backdropPaper) {
  return "events \"" + events + "\" colour " + std::to_string(colorColumn) + " sound " +
         std::to_string(soundColumn) + " backdrop paper " + std::to_string(backdropPaper);
}

constexpr int kScheme1Backdrop = kColorSchemes[0].palette.paperBackdrop;
constexpr int kScheme2Backdrop = kColorSchemes[1].palette.paperBackdrop;
constexpr int kMonoBackdrop = kMonoScheme.palette.paperBackdrop;
// The defaults: Running 1, Walking 2, Cycling 3, Mono, sound on.
const std::string kDefaultMarks = ExpectedMarks("123", 56, 26, kMonoBackdrop);

TEST_F(BadDataFileTest, OddSettingsFilesOpenTheScreenAndEscWritesNothing) {
  struct Case {
    std::string name;
    std::optional<std::string> file;  // none: a directory named rwc.cnf
    std::string marks;
  };
  const std::string kBinary = AllBytesAQuotedCodeHolds();
  const std::string kNul(1, '\0');
  const Case cases[] = {
      {"numbers past 64 bits", Line("1", "2", "3", "99999999999999999999", "99999999999999999999"),
       ExpectedMarks("123", 56, 35, kMonoBackdrop)},  // the choices stop at 32767: past the last slot
      {"an exponent is not read: 1e400 is 1", Line("1", "2", "3", "1e400", "2e400"),
       ExpectedMarks("123", 26, 35, kScheme1Backdrop)},
      {"just below 16 bits", Line("1", "2", "3", "-32769", "-32769"), ExpectedMarks("123", 56, 35, kMonoBackdrop)},
      {"negative codes", Line("-1", "-2", "-3", "-1", "-1"), ExpectedMarks("???", 56, 35, kMonoBackdrop)},
      {"10 000 characters in codes", Line("1", "2", std::string(10000, '3'), std::string(10000, '2'), "1"),
       ExpectedMarks("12?", 56, 26, kScheme2Backdrop)},
      {"all 256 byte values: the Ctrl-Z among them ends the file after two items", AllBytes(), kDefaultMarks},
      {"every byte value in all five quoted codes", Line(kBinary, kBinary, kBinary, kBinary, kBinary),
       ExpectedMarks("???", 56, 35, kMonoBackdrop)},
      {"a directory named rwc.cnf", std::nullopt, kDefaultMarks},
      {"8 MB of digits in the colour code", Line("1", "2", "3", std::string(8 * kMegabyte, '1'), "1"),
       ExpectedMarks("123", 56, 26, kScheme1Backdrop)},
      {"8 MB of commas: five empty codes", std::string(8 * kMegabyte, ','),
       ExpectedMarks("   ", 56, 35, kMonoBackdrop)},
      {"8 MB of digits and no separator: one item", std::string(8 * kMegabyte, '7'), kDefaultMarks},
      {"8 MB in a quote that never closes", "\"" + std::string(8 * kMegabyte, 'x'), kDefaultMarks},
      {"only Ctrl-Z", "\x1a", kDefaultMarks},
      {"only NULs", std::string(4096, '\0'), kDefaultMarks},
      {"NULs inside the quotes are dropped",
       Line("1" + kNul, kNul + "2", "3" + kNul + kNul, kNul + kNul + "2", kNul + "1"),
       ExpectedMarks("123", 41, 26, kScheme2Backdrop)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + ": " + (c.file ? Shown(*c.file) : "(directory)"));
    Fresh();
    WriteStartupRecord();
    WriteMainProgram();
    if (c.file) WriteFile("rwc.cnf", *c.file);
    else std::filesystem::create_directory("rwc.cnf");
    const std::vector<std::string> listingBefore = Listing();

    Clock::duration took{};
    const Outcome outcome = RunWithEsc(took);

    EXPECT_TRUE(outcome.mainProgram.has_value()) << "exit code " << outcome.exitCode << "\n" << Dump();
    EXPECT_EQ(Row(4, 36, 44), "S E T U P") << "the setup screen is open";
    EXPECT_EQ(Marks(), c.marks) << Dump();
    EXPECT_LT(took, kSettingsRunLimit);
    EXPECT_EQ(Listing(), listingBefore) << "Esc creates and removes nothing";
    if (c.file) EXPECT_TRUE(ReadFile("rwc.cnf") == *c.file) << "Esc leaves the settings file as it was";
    else EXPECT_TRUE(std::filesystem::is_empty("rwc.cnf"));
  }
}

TEST_F(BadDataFileTest, OddStartupRecordsStartNormallyOrGiveTheExactReport) {
  struct Case {
    std::string name;
    std::optional<std::string> record;  // none: no record file
    std::string message;                // empty: a normal start
  };
  const std::string kFiftyMegabytes(50 * kMegabyte, '9');
  // A record with `number` as its fourth value and `last` as its sixth.
  const auto withNumbers = [](const std::string& number, const std::string& last = "7") {
    return "\"NUVA\",\"1.0\",\"runner\"," + number + ",\"km\"," + last + "\r\n";
  };
  const Case cases[] = {
      {"missing", std::nullopt, "File not found"},
      {"empty", "", "Input past end of file"},
      {"all 256 byte values: the Ctrl-Z ends the file after two items", AllBytes(), "Input past end of file"},
      {"50 MB of digits in the first item", kFiftyMegabytes + ",\"1.0\",\"runner\",42,\"km\",7\r\n", ""},
      {"50 MB of digits in the first number", withNumbers(kFiftyMegabytes), "Overflow"},
      {"50 MB of leading zeros before 7", withNumbers(std::string(50 * kMegabyte, '0') + "7"), ""},
      {"32767", withNumbers("32767"), ""},
      {"-32768", withNumbers("7", "-32768"), ""},
      {"32768", withNumbers("32768"), "Overflow"},
      {"-32769 as the last value", withNumbers("7", "-32769"), "Overflow"},
      {"99999", withNumbers("99999"), "Overflow"},
      {"1e9: decimal notation has no exponent, so it reads as 1", withNumbers("1e9"), ""},
      {"32767.4 rounds down", withNumbers("32767.4"), ""},
      {"32767.5 rounds up past the limit", withNumbers("32767.5"), "Overflow"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + ": " + (c.record ? Shown(*c.record) : "(no file)"));
    Fresh();
    backend.outputIsConsole = false;  // the report goes to standard output as plain bytes
    WriteMainProgram();
    if (c.record) WriteFile("rwc.ovl", *c.record);

    Clock::duration took{};
    const Outcome outcome = RunWithEsc(took);

    EXPECT_LT(took, kHugeRecordRunLimit);
    if (c.message.empty()) {
      EXPECT_TRUE(outcome.mainProgram.has_value()) << "exit code " << outcome.exitCode << ", "
                                                   << Shown(backend.standardOutput);
      EXPECT_EQ(Row(4, 36, 44), "S E T U P");
      EXPECT_EQ(backend.standardOutput, "");
    } else {
      EXPECT_EQ(outcome.exitCode, 255);
      EXPECT_FALSE(outcome.mainProgram.has_value());
      EXPECT_EQ(backend.standardOutput, RedirectedReport(c.message));
      EXPECT_FALSE(backend.started) << "nothing is drawn";
    }
    EXPECT_FALSE(FileExists("rwc.cnf")) << "no run here writes the settings file";
  }
}

#ifndef _WIN32
// Data files that are not regular files: a device never ends, a FIFO may wait forever for a
// writer that writes nothing. Each is unreadable, at once: the settings are the defaults,
// the start-up record gives the report that the system gives for a device name.
TEST_F(BadDataFileTest, DataFilesThatAreNotRegularFilesAreUnreadableAtOnce) {
  struct Node {
    std::string name;
    std::function<std::string(const std::string& file)> make;  // "" or "skip: why"
  };
  int writer = -1;  // a FIFO's writer that stays and writes nothing
  const Node nodes[] = {
      {"a link to /dev/zero", [](const std::string& file) {
         std::filesystem::create_symlink("/dev/zero", file);
         return std::string();
       }},
      {"a zero device node made here", [](const std::string& file) {
         if (mknod(file.c_str(), S_IFCHR | 0666, makedev(1, 5)) != 0) return std::string("skip: mknod needs root");
         return std::string();
       }},
      {"a FIFO without a writer", [](const std::string& file) {
         mkfifo(file.c_str(), 0666);
         return std::string();
       }},
      {"a FIFO whose writer writes nothing", [&](const std::string& file) {
         mkfifo(file.c_str(), 0666);
         writer = open(file.c_str(), O_RDWR | O_CLOEXEC);
         return std::string();
       }},
      {"a link to a FIFO with a writer and bytes waiting", [&](const std::string& file) {
         mkfifo("fifo", 0666);
         std::filesystem::create_symlink("fifo", file);
         writer = open("fifo", O_RDWR | O_CLOEXEC);
         const std::string line = file == "rwc.cnf" ? Line("2", "1", "3", "2", "2") : "\"a\",\"b\",\"c\",1,\"d\",2\r\n";
         return write(writer, line.data(), line.size()) == static_cast<ssize_t>(line.size()) ? "" : "skip: write";
       }},
  };
  std::string skipped;
  for (const std::string file : {"rwc.cnf", "rwc.ovl"}) {
    for (const Node& node : nodes) {
      SCOPED_TRACE(file + " as " + node.name);
      Fresh();
      WriteMainProgram();
      if (file == "rwc.cnf") WriteStartupRecord();
      if (const std::string skip = node.make(file); !skip.empty()) {
        skipped += node.name + " (" + skip + "); ";
        continue;
      }
      // The whole run in a child that the alarm ends, should it spin or wait.
      const ChildResult result = InChild([&] {
        alarm(2);
        backend.outputIsConsole = false;  // a report goes to standard output as plain bytes
        Clock::duration took{};
        const Outcome outcome = RunWithEsc(took);
        const std::string end = outcome.mainProgram ? "handed over" : "exit " + std::to_string(outcome.exitCode);
        return end + " | " + (backend.started ? Marks() : "no screen") + " | " + Shown(backend.standardOutput) +
               (took < kSettingsRunLimit ? "" : " | slow");
      });
      if (writer >= 0) close(writer);
      writer = -1;
      const std::string expected = file == "rwc.cnf" ? "handed over | " + kDefaultMarks + " | "
                                                     : "exit 255 | no screen | " + Shown(RedirectedReport("Bad file mode"));
      EXPECT_EQ(result.output, expected) << (result.exitCode == -1 ? "the run hung or spun" : "");
    }
  }
  if (!skipped.empty()) NUVA_SKIP() << "not run: " << skipped;
}
#endif  // the POSIX file system's own kinds of node

}  // namespace
}  // namespace nuva
