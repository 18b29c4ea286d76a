/*
 * Tests replacing a whole file and reading one in blocks, against real files in the test's
 * directory. The replace tests prepare a target, call ReplaceFile, then compare the message, the
 * bytes and the full directory listing, so a leftover temporary file fails them as surely as wrong
 * contents. Two of them set the beforeReplaceRename hook, which looks at both files just before
 * the last step and can make that step fail. The reading tests drive InputFile through Open,
 * Buffered, Take and ReadFailure, and check that devices and pipes are refused at opening.
 */
#include "platform/files.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/windows/win32.h"
#include "support/test_support.h"

namespace nuva {
namespace {

using namespace test;
namespace fs = std::filesystem;

// Paths in the tests are UTF-8, as the program's are.
fs::path PathOf(const std::string& utf8) { return fs::path(Widen(utf8)); }

std::string Contents(const std::string& path) {
  // Binary mode keeps CR LF pairs and Ctrl-Z as they are on disk. A missing file gives
  // "(missing)", so it can't be mistaken for an empty one, which gives "".
  std::ifstream in(PathOf(path), std::ios::binary);
  if (!in) return "(missing)";
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Everything in `directory`, by name: a replace leaves the target and nothing else.
std::vector<std::string> Names(const std::string& directory = ".") {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(PathOf(directory))) {
    names.push_back(Narrow(entry.path().filename().wstring()));
  }
  // Directory iteration has no promised order, so the names are sorted to compare with a fixed
  // listing. The order is by byte value: "rwc.cnf" comes before "sub".
  std::sort(names.begin(), names.end());
  return names;
}
using Listing = std::vector<std::string>;

// For a missing file Windows returns INVALID_FILE_ATTRIBUTES, which has all bits set, so a test of
// a single bit would succeed on it.
DWORD AttributesOf(const std::string& path) { return GetFileAttributesW(Widen(path).c_str()); }

std::string Bytes(std::size_t count) {
  std::string bytes;
  // Since 7 is odd, each run of 256 bytes holds every byte value once: i = 0 gives NUL, and i =
  // 150 gives 1050 % 256 = 26, which is Ctrl-Z. A reader or writer that stops at either is caught
  // early.
  for (std::size_t i = 0; i < count; ++i) bytes += static_cast<char>(i * 7 % 256);  // NUL and Ctrl-Z included
  return bytes;
}

std::string Message(const std::optional<Failure>& failure) {
  return failure ? std::string(FailureMessage(*failure)) : std::string("no failure");
}

// --- Replacing ----------------------------------------------------------------------

class WindowsReplaceTest : public ProgramTest {
 protected:
  void TearDown() override {
    // The hook is global, so one left set would run during the replaces of later tests.
    beforeReplaceRename = nullptr;
    // A read-only file would stay behind: the tree is removed file by file.
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(Widen(dir)))) {
      SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    ProgramTest::TearDown();
  }
};

TEST_F(WindowsReplaceTest, TheFileHoldsExactlyTheNewBytesAndNothingElseIsLeft) {
  struct Case {
    std::string target;
    std::optional<std::string> old;  // none: no file there yet
    std::string bytes;
  };
  const std::string kLong = "a much longer old content\r\nwith two lines\r\n";
  const Case cases[] = {
      {"rwc.cnf", std::nullopt, "\"1\",\"2\",\"3\",\"7\",\"1\"\r\n"},
      {"rwc.cnf", kLong, "new\r\n"},
      {"rwc.cnf", "old\r\n", kLong},
      {"rwc.cnf", kLong, ""},
      {"rwc.cnf", std::nullopt, std::string("\0\x1a\r\n\n\r\xff", 7)},
      {"rwc.cnf", "old\r\n", Bytes(300000)},
      {"sub\\rwc.cnf", "old\r\n", "new\r\n"},
      {"sub/rwc.cnf", std::nullopt, "new\r\n"},
      {"RWC.CNF", "old\r\n", "new\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target + (c.old ? " over an old file" : " as a new file") + ", " +
                 std::to_string(c.bytes.size()) + " bytes");
    // Each case starts from an empty "sub" and no rwc.cnf, since the previous case left its result
    // behind.
    RemoveTree("rwc.cnf");
    RemoveTree("sub");
    fs::create_directory("sub");
    // The name the file has on disk, which may differ from the target in slash or case. The
    // "RWC.CNF" case writes over an existing "rwc.cnf", and the listing below expects the
    // lower-case name to survive.
    const std::string stored = c.target.starts_with("sub") ? "sub\\rwc.cnf" : "rwc.cnf";
    if (c.old) WriteFile(stored, *c.old);

    EXPECT_EQ(Message(ReplaceFile(c.target, c.bytes)), "no failure");

    const std::string contents = Contents(stored);
    EXPECT_EQ(contents.size(), c.bytes.size());
    // Comparing std::string objects covers the whole length, so the case that begins with a NUL
    // byte is checked in full.
    EXPECT_TRUE(contents == c.bytes) << Shown(contents);
    const bool inSub = c.target.starts_with("sub");
    EXPECT_EQ(Names("sub"), inSub ? Listing{"rwc.cnf"} : Listing{});
    // The outer parentheses are needed: the preprocessor would take the comma inside the braces as
    // a separator between macro arguments.
    EXPECT_EQ(Names(), (inSub ? Listing{"sub"} : Listing{"rwc.cnf", "sub"}));
  }
}

TEST_F(WindowsReplaceTest, AFullPathAndNamesBeyondAsciiAreReplacedToo) {
  const std::string kFolder = "J\xc3\xa9r\xc3\xb4me \xe6\x95\xb0\xe6\x8d\xae";
  fs::create_directory(PathOf(kFolder));
  const std::string full = dir + "\\" + kFolder + "\\r\xc3\xa9glages.cnf";

  // The first call makes the file and the second replaces it, so both ways are tried with the same
  // non-ASCII path.
  ASSERT_EQ(Message(ReplaceFile(full, "first\r\n")), "no failure");
  ASSERT_EQ(Message(ReplaceFile(full, "second\r\n")), "no failure");

  // The path is spelled here with wide literals, so this line shows that the right UTF-16 names
  // reached the disk. The checks below convert names with Widen and Narrow, and an error shared by
  // both could cancel out there.
  EXPECT_TRUE(fs::exists(fs::path(Widen(dir)) / fs::path(L"J\u00e9r\u00f4me \u6570\u636e") / L"r\u00e9glages.cnf"));
  EXPECT_EQ(Contents(full), "second\r\n");
  EXPECT_EQ(Names(kFolder), Listing{"r\xc3\xa9glages.cnf"});
}

TEST_F(WindowsReplaceTest, AHiddenOrSystemFileStaysSo) {
  const DWORD kKinds[] = {FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_SYSTEM, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM};
  for (const DWORD kind : kKinds) {
    SCOPED_TRACE("attributes " + std::to_string(kind));
    RemoveTree("rwc.cnf");
    WriteFile("rwc.cnf", "old\r\n");
    SetFileAttributesW(L"rwc.cnf", kind);
    // The attributes are read back first, because without support for them the check after the
    // replace would say nothing about ReplaceFile.
    if ((AttributesOf("rwc.cnf") & kind) != kind) NUVA_SKIP() << "this file system keeps no such attributes";

    EXPECT_EQ(Message(ReplaceFile("rwc.cnf", "new\r\n")), "no failure");

    EXPECT_EQ(Contents("rwc.cnf"), "new\r\n");
    // The mask leaves out other bits, such as the archive bit, which the system may set on a newly
    // written file.
    EXPECT_EQ(AttributesOf("rwc.cnf") & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM), kind);
    EXPECT_EQ(Names(), Listing{"rwc.cnf"});
    SetFileAttributesW(L"rwc.cnf", FILE_ATTRIBUTE_NORMAL);
  }
}

TEST_F(WindowsReplaceTest, ReplaceRefusesWhatItMustNotReplaceAndLeavesItAsItWas) {
  struct Case {
    std::string name;
    std::function<void()> make;  // makes rwc.cnf
    std::string message;
  };
  // The lambdas below capture this string by reference, so it has to outlive the calls to make.
  const std::string kOld = "old\r\n";
  const Case cases[] = {
      {"a read-only file",
       [&] {
         WriteFile("rwc.cnf", kOld);
         SetFileAttributesW(L"rwc.cnf", FILE_ATTRIBUTE_READONLY);
       },
       "Path/File access error"},
      {"a read-only hidden file",
       [&] {
         WriteFile("rwc.cnf", kOld);
         SetFileAttributesW(L"rwc.cnf", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
       },
       "Path/File access error"},
      {"a directory", [] { fs::create_directory("rwc.cnf"); }, "Path/File access error"},
      {"a directory with a file in it",
       [&] {
         fs::create_directory("rwc.cnf");
         WriteFile("rwc.cnf\\inside", kOld);
       },
       "Path/File access error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A read-only file from the previous case would resist RemoveTree, so attributes are cleared
    // first.
    for (const auto& entry : fs::recursive_directory_iterator(".")) {
      SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    RemoveTree("rwc.cnf");
    c.make();
    // Taken before the replace and compared after it. The same value then decides whether the
    // target is checked as a directory, by its listing, or as a file, by its bytes.
    const DWORD attributes = AttributesOf("rwc.cnf");

    EXPECT_EQ(Message(ReplaceFile("rwc.cnf", "new\r\n")), c.message);

    EXPECT_EQ(AttributesOf("rwc.cnf"), attributes);
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      // The end of the case's name tells the filled directory from the empty one, so rewording
      // that name changes what is expected here.
      EXPECT_EQ(Names("rwc.cnf"), (c.name.ends_with("in it") ? Listing{"inside"} : Listing{}));
    } else {
      EXPECT_EQ(Contents("rwc.cnf"), kOld);
    }
    EXPECT_EQ(Names(), Listing{"rwc.cnf"});
  }
  // The parent folder is missing, and the replace must not create it. The rwc.cnf in the next
  // listing is the directory made by the last case.
  EXPECT_EQ(Message(ReplaceFile("nowhere\\rwc.cnf", "new\r\n")), "File not found");
  EXPECT_EQ(Names(), Listing{"rwc.cnf"});
}

TEST_F(WindowsReplaceTest, AFileAnotherProgramHoldsOpenIsNotReplaced) {
  struct Case {
    std::string name;
    DWORD share;  // what the other program lets others do with the file
  };
  const Case cases[] = {
      {"held with no sharing", 0},
      {"held for reading only", FILE_SHARE_READ},
      {"held, shared but not for deleting", FILE_SHARE_READ | FILE_SHARE_WRITE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile("rwc.cnf", "old\r\n");
    const HANDLE held = CreateFileW(L"rwc.cnf", GENERIC_READ, c.share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);

    // The message is kept and the handle closed before anything is checked, because Contents could
    // not open the file while it is held with no sharing.
    const std::string message = Message(ReplaceFile("rwc.cnf", "new\r\n"));

    CloseHandle(held);
    // Either message is accepted: Windows may report the held file as a sharing violation or as
    // access denied, and the two have different messages.
    EXPECT_TRUE(message == "Permission denied" || message == "Path/File access error") << message;
    EXPECT_EQ(Contents("rwc.cnf"), "old\r\n");
    EXPECT_EQ(Names(), Listing{"rwc.cnf"});
  }
}

// The system's own judgement of a name: the length of the DOS device it names, or 0.
ULONG DosDeviceNameLength(const std::wstring& name) {
  using Function = ULONG(WINAPI*)(PCWSTR);
  // Looked up at run time, so the test still starts where ntdll lacks the function. The result is
  // then 0, and the caller expects an ordinary file.
  const auto function = reinterpret_cast<Function>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlIsDosDeviceName_U")));
  // The low 16 bits are the length in bytes, so "NUL" gives 6; the high 16 bits say where the
  // device name starts and are dropped.
  return function ? function(name.c_str()) & 0xFFFF : 0;
}

TEST_F(WindowsReplaceTest, ADeviceIsNeverReplacedAndNothingIsMade) {
  fs::create_directory("sub");
  // The names that are devices wherever they stand, and ones that only some systems take so.
  const std::string kDevices[] = {"NUL", "nul", "CON", "COM1", "AUX", "PRN", "LPT1", "sub\\NUL", "sub\\com1"};
  const std::string kMaybeDevices[] = {"nul.txt", "NUL.cnf", "con.cnf", "sub\\aux.cnf"};
  for (const std::string& name : kDevices) {
    EXPECT_EQ(Message(ReplaceFile(name, "new\r\n")), "Bad file mode") << name;
  }
  EXPECT_EQ(Names(), Listing{"sub"});
  EXPECT_EQ(Names("sub"), Listing{});

  for (const std::string& name : kMaybeDevices) {
    SCOPED_TRACE(name);
    // Windows versions differ on names such as "nul.txt", so the running system decides which
    // result is right, and ReplaceFile has to agree with it.
    const bool device = DosDeviceNameLength(Widen(name)) != 0;
    const auto failure = ReplaceFile(name, "new\r\n");
    if (device) {
      EXPECT_EQ(Message(failure), "Bad file mode") << "the system takes it for a device";
      EXPECT_EQ(Names(), Listing{"sub"});
      EXPECT_EQ(Names("sub"), Listing{});
    } else {
      EXPECT_EQ(Message(failure), "no failure") << "the system takes it for a file";
      EXPECT_EQ(Contents(name), "new\r\n");
      // Removed so that the listings for the next name again show just "sub".
      RemoveTree(name);
    }
  }
}

// What the hook saw of the temporary file and of the file it replaces.
struct Seen {
  std::string temporary;
  std::string temporaryBytes;
  std::string targetBytes;
  Listing folder;
};
// Filled by the hook while ReplaceFile is still running and read by the test afterwards. Tests
// clear it before each call, so values from an earlier call can't pass for new ones.
Seen seen;
// What the hook returns to ReplaceFile: 0 lets the replace go on, and a Windows error code makes
// it fail as if the last step had given that error.
int hookResult = 0;

// Reads both files at the one moment when the new one is written and the old one still in place.
// The target's path is fixed, so a test that sets this hook has to replace sub\rwc.cnf.
int RecordTemporary(const std::string& temporary) {
  seen.temporary = temporary;
  seen.temporaryBytes = Contents(temporary);
  seen.targetBytes = Contents("sub\\rwc.cnf");
  seen.folder = Names("sub");
  return hookResult;
}

TEST_F(WindowsReplaceTest, TheNewFileIsCompleteBesideTheOldOneBeforeItTakesItsPlace) {
  fs::create_directory("sub");
  WriteFile("sub\\rwc.cnf", "old\r\n");
  beforeReplaceRename = RecordTemporary;

  hookResult = 0;
  seen = {};
  EXPECT_EQ(Message(ReplaceFile("sub\\rwc.cnf", "new\r\n")), "no failure");
  const std::string temporaryName = Narrow(PathOf(seen.temporary).filename().wstring());
  // Names sorts its result, so this order also expects the temporary file's name to sort before
  // "rwc.cnf".
  EXPECT_EQ(seen.folder, (Listing{temporaryName, "rwc.cnf"})) << "made in the target's directory";
  EXPECT_EQ(seen.temporaryBytes, "new\r\n");
  EXPECT_EQ(seen.targetBytes, "old\r\n") << "the old file is whole until then";
  EXPECT_EQ(Contents("sub\\rwc.cnf"), "new\r\n");
  EXPECT_EQ(Names("sub"), Listing{"rwc.cnf"});
}

TEST_F(WindowsReplaceTest, AFailureAtTheLastStepKeepsTheOldFileWhole) {
  struct Case {
    DWORD error;
    std::string message;
  };
  const Case cases[] = {
      {ERROR_DISK_FULL, "Disk full"},
      {ERROR_ACCESS_DENIED, "Path/File access error"},
      {ERROR_SHARING_VIOLATION, "Permission denied"},
      {ERROR_WRITE_FAULT, "Device I/O error"},
  };
  fs::create_directory("sub");
  WriteFile("sub\\rwc.cnf", "old\r\n");
  beforeReplaceRename = RecordTemporary;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // No real disk error is needed: the code returned by the hook takes the path of a failed
    // rename, including the removal of the temporary file.
    hookResult = static_cast<int>(c.error);
    seen = {};
    EXPECT_EQ(Message(ReplaceFile("sub\\rwc.cnf", "new\r\n")), c.message);
    EXPECT_EQ(seen.temporaryBytes, "new\r\n") << "the step failed with the new file complete";
    EXPECT_EQ(Contents("sub\\rwc.cnf"), "old\r\n");
    EXPECT_EQ(Names("sub"), Listing{"rwc.cnf"}) << "the temporary file is removed";
  }
  hookResult = 0;
}

// --- Reading ------------------------------------------------------------------------

class WindowsInputFileTest : public ProgramTest {};

TEST_F(WindowsInputFileTest, AFileOfManyBlocksIsReadExactly) {
  const std::string bytes = Bytes(200000);
  WriteFile("rwc.ovl", bytes);
  InputFile file;
  ASSERT_EQ(Message(file.Open("rwc.ovl")), "no failure");
  std::string read;
  int blocks = 0;
  // Buffered shows the bytes waiting and Take gives them up, so each block is copied before it is
  // taken. An empty view means either the end or a read error, which is why ReadFailure is asked
  // after the loop.
  for (std::string_view buffered = file.Buffered(); !buffered.empty(); buffered = file.Buffered()) {
    ++blocks;
    read += buffered;
    file.Take(buffered.size());
  }
  EXPECT_EQ(read.size(), bytes.size());
  EXPECT_TRUE(read == bytes) << "the bytes differ";
  // Without a second block the test would not reach the refilling of the buffer.
  EXPECT_GT(blocks, 1) << "read in blocks";
  EXPECT_EQ(Message(file.ReadFailure()), "no failure");
  EXPECT_TRUE(file.Buffered().empty()) << "the end stays the end";
}

TEST_F(WindowsInputFileTest, TakingSomeBytesLeavesTheRestBuffered) {
  WriteFile("rwc.cnf", "\"1\",\"2\"\r\n");
  InputFile file;
  ASSERT_EQ(Message(file.Open("RWC.CNF")), "no failure");
  EXPECT_EQ(file.Buffered(), "\"1\",\"2\"\r\n");
  // Four bytes are "1" with its quotes and the comma, which leaves five: "2" with its quotes, CR
  // and LF. Taking 100 of those five must stop at the end of the buffer.
  file.Take(4);
  EXPECT_EQ(file.Buffered(), "\"2\"\r\n");
  file.Take(100);
  EXPECT_TRUE(file.Buffered().empty());
  file.Close();
  EXPECT_FALSE(file.IsOpen());
}

TEST_F(WindowsInputFileTest, AFileThatCannotBeReadSaysWhy) {
  // One object is used for all the attempts, so a failed Open must leave it closed, empty and
  // ready for another.
  InputFile file;
  EXPECT_EQ(Message(file.Open("missing.cnf")), "File not found");
  EXPECT_FALSE(file.IsOpen());
  EXPECT_TRUE(file.Buffered().empty());
  EXPECT_EQ(Message(file.Open("nowhere\\rwc.cnf")), "File not found");

  WriteFile("rwc.cnf", "old\r\n");
  // A share mode of 0 shuts out other opens, even from this same process, so the handle plays the
  // part of another program.
  const HANDLE held = CreateFileW(L"rwc.cnf", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Message(file.Open("rwc.cnf")), "Permission denied") << "another program holds it";
  CloseHandle(held);

  // A directory is refused when opened or when read.
  fs::create_directory("folder");
  // Both outcomes are allowed. If Open succeeds, the failure has to appear at the first read, so
  // Buffered is called before ReadFailure.
  const auto opened = file.Open("folder");
  if (!opened) {
    EXPECT_TRUE(file.Buffered().empty());
    EXPECT_EQ(Message(file.ReadFailure()), "Path/File access error");
  } else {
    EXPECT_EQ(Message(opened), "Path/File access error");
  }
}

// A device may never end or may wait for ever: the reader refuses it rather than wait.
TEST_F(WindowsInputFileTest, ADeviceOrPipeIsRefusedWithoutWaiting) {
  // The process id keeps the names apart when several test runs go on at once.
  const std::wstring pipeName = L"\\\\.\\pipe\\nuvatest-" + std::to_wstring(GetCurrentProcessId());
  const HANDLE pipe = CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, 0,
                                       0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  const std::string kDevices[] = {"NUL", "nul", "sub\\NUL", Narrow(pipeName)};
  fs::create_directory("sub");
  for (const std::string& name : kDevices) {
    InputFile file;
    // Nothing is read from what opened: a pipe without a writer would wait for ever.
    EXPECT_EQ(Message(file.Open(name)), "Bad file mode") << name;
    EXPECT_FALSE(file.IsOpen()) << name;
  }
  // The pipe stays open through the loop, since its name would vanish with its last handle and
  // Open would then meet a missing file instead.
  CloseHandle(pipe);
}

}  // namespace
}  // namespace nuva
