#include "platform/drives.h"
#include "platform/files.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "platform/posix/pending_file.h"
#include "platform/posix/terminal_restore.h"
#include "support/test_support.h"

namespace nuva {
namespace {

using namespace test;
namespace fs = std::filesystem;

class FilesTest : public ProgramTest {
 protected:
  mode_t ModeOf(const std::string& name) const {
    struct stat status {};
    stat(name.c_str(), &status);
    return status.st_mode & 07777;
  }
  // Hidden temporary files that a replace may leave in `directory`.
  std::vector<std::string> Leftovers(const std::string& directory = ".") const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(".")) names.push_back(name);
    }
    return names;
  }
};

// --- Reading ------------------------------------------------------------------------

TEST_F(FilesTest, InputFileHandsOutEveryByteAcrossBlocksThenTheEnd) {
  std::string bytes;
  for (int i = 0; i < 200000; ++i) bytes += static_cast<char>(i * 7 % 256);  // NUL and Ctrl-Z included
  WriteFile("data", bytes);
  InputFile file;
  ASSERT_EQ(file.Open("data"), std::nullopt);
  std::string read;
  int blocks = 0;
  for (std::string_view buffered = file.Buffered(); !buffered.empty(); buffered = file.Buffered()) {
    ++blocks;
    file.Take(1);
    ASSERT_EQ(file.Buffered(), buffered.substr(1)) << "Take(1) takes one byte, at byte " << read.size();
    read += buffered;
    file.Take(buffered.size());  // more than is left: takes the rest
  }
  EXPECT_EQ(read, bytes);
  EXPECT_GT(blocks, 1) << "read in blocks";
  EXPECT_EQ(file.ReadFailure(), std::nullopt);
  file.Take(1);
  EXPECT_TRUE(file.Buffered().empty()) << "the end stays the end";
}

TEST_F(FilesTest, InputFileReportsWhyItCannotOpenOrRead) {
  InputFile file;
  EXPECT_EQ(file.Open("missing"), Failure::kFileNotFound);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_TRUE(file.Buffered().empty());

  fs::create_directory("folder");
  ASSERT_EQ(file.Open("folder"), std::nullopt);
  EXPECT_TRUE(file.Buffered().empty());
  EXPECT_EQ(file.ReadFailure(), Failure::kAccessError) << "a directory reads as EISDIR";
  file.Close();
  EXPECT_FALSE(file.IsOpen());
}

TEST_F(FilesTest, APathOnADriveWithoutADirectoryHoldsNoDisk) {
  const std::string plainPaths[] = {"rwc.cnf", "b/rwc.cnf", "/tmp/rwc.cnf", "/bb/rwc.cnf", "/", "//b/rwc.cnf", "/1/x"};
  for (const std::string& path : plainPaths) EXPECT_EQ(DriveFailureOf(path), std::nullopt) << path;

  std::string absent;
  for (char letter = 'a'; letter <= 'z' && absent.empty(); ++letter) {
    if (!fs::exists(std::string("/") + letter)) absent = std::string("/") + letter;
  }
  if (absent.empty()) NUVA_SKIP() << "every one-letter directory exists here";
  for (const std::string& path : {absent, absent + "/rwc.cnf", absent + "/x/y"}) {
    EXPECT_EQ(DriveFailureOf(path), Failure::kDiskNotReady) << path;
    InputFile file;
    EXPECT_EQ(file.Open(path), Failure::kDiskNotReady) << path;
    EXPECT_EQ(ReplaceFile(path, "x"), Failure::kDiskNotReady) << path;
  }
}

// --- Replacing ----------------------------------------------------------------------

TEST_F(FilesTest, ReplaceKeepsTheOldPermissionBitsAndGivesANewFileTheUmask) {
  struct Case {
    std::optional<mode_t> oldMode;  // none: no old file
    mode_t umask;
    mode_t modeAfter;
  };
  const Case cases[] = {
      {std::nullopt, 022, 0644},
      {std::nullopt, 027, 0640},
      {std::nullopt, 0, 0666},
      {0604, 077, 0604},
      {0200, 022, 0200},
      {0620, 0, 0620},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("old mode " + (c.oldMode ? std::to_string(*c.oldMode) : std::string("none")) +
                 ", umask " + std::to_string(c.umask));
    fs::remove("rwc.cnf");
    if (c.oldMode) {
      WriteFile("rwc.cnf", "a much longer old content\r\nwith two lines\r\n");
      chmod("rwc.cnf", *c.oldMode);
    }
    const mode_t previous = umask(c.umask);
    const auto result = ReplaceFile("rwc.cnf", "new\r\n");
    umask(previous);
    EXPECT_EQ(result, std::nullopt);
    EXPECT_EQ(ReadFile("rwc.cnf"), "new\r\n");
    EXPECT_EQ(ModeOf("rwc.cnf"), c.modeAfter);
    EXPECT_TRUE(Leftovers().empty());
  }
}

TEST_F(FilesTest, ReplaceRefusesWhatItMustNotReplace) {
  struct Case {
    std::string name;
    mode_t mode;  // 0 with `directory`: a directory in its place
    bool directory;
    Failure failure;
  };
  const Case cases[] = {
      {"read-only for everyone", 0444, false, Failure::kAccessError},
      {"no permission bits at all", 0000, false, Failure::kAccessError},
      {"read-only, executable", 0555, false, Failure::kAccessError},
      {"a directory", 0755, true, Failure::kAccessError},
  };
  const std::string kOld = "old\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemoveTree(dir + "/rwc.cnf");
    if (c.directory) fs::create_directory("rwc.cnf");
    else WriteFile("rwc.cnf", kOld);
    chmod("rwc.cnf", c.mode);

    EXPECT_EQ(ReplaceFile("rwc.cnf", "new\r\n"), c.failure);

    if (!c.directory) {
      EXPECT_EQ(ReadFile("rwc.cnf"), kOld);
    }
    EXPECT_EQ(ModeOf("rwc.cnf"), c.mode);
    EXPECT_TRUE(Leftovers().empty());
  }
  EXPECT_EQ(ReplaceFile("nowhere/rwc.cnf", "new\r\n"), Failure::kFileNotFound);
}

// What kind of node `name` is, and which device for a device node: a replace must not change it.
std::string NodeOf(const std::string& name) {
  struct stat status {};
  if (lstat(name.c_str(), &status) != 0) return "(missing)";
  if (S_ISLNK(status.st_mode)) return "link";
  if (S_ISCHR(status.st_mode)) {
    return "character device " + std::to_string(major(status.st_rdev)) + "," + std::to_string(minor(status.st_rdev));
  }
  if (S_ISBLK(status.st_mode)) return "block device";
  if (S_ISFIFO(status.st_mode)) return "FIFO";
  if (S_ISSOCK(status.st_mode)) return "socket";
  if (S_ISREG(status.st_mode)) return "regular file";
  return "other";
}

// Makes a node of the kind named in `node`; "" or "skip: why".
std::string MakeNode(const std::string& node, const std::string& name) {
  if (node == "character device") {
    // The null device's numbers, made here: the real /dev/null is never a target.
    if (mknod(name.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) return "skip: mknod needs root";
  } else if (node == "block device") {
    if (mknod(name.c_str(), S_IFBLK | 0666, makedev(7, 200)) != 0) return "skip: mknod needs root";
  } else if (node == "FIFO") {
    if (mkfifo(name.c_str(), 0666) != 0) return "skip: mkfifo failed";
  } else if (node == "socket") {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    name.copy(address.sun_path, sizeof address.sun_path - 1);
    const bool bound = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) close(fd);  // the name stays when the socket goes
    if (!bound) return "skip: cannot bind a socket";
  }
  return "";
}

TEST_F(FilesTest, InputFileRefusesWhatIsNotARegularFileWithoutWaiting) {
  struct Case {
    std::string name;
    std::function<std::string()> make;  // makes "data"; "" or "skip: why"
  };
  int writer = -1;  // a FIFO's writer that writes nothing and stays
  const Case cases[] = {
      {"a FIFO without a writer", [] { return MakeNode("FIFO", "data"); }},
      {"a FIFO whose writer writes nothing",
       [&] {
         std::string skip = MakeNode("FIFO", "data");
         writer = open("data", O_RDWR | O_CLOEXEC);
         return skip;
       }},
      {"a link to /dev/zero", [] { fs::create_symlink("/dev/zero", "data"); return std::string(); }},
      {"a character device node", [] { return MakeNode("character device", "data"); }},
      {"a block device node", [] { return MakeNode("block device", "data"); }},
      {"a socket", [] { return MakeNode("socket", "data"); }},
      {"a link to a FIFO", [] { fs::create_symlink("fifo", "data"); return MakeNode("FIFO", "fifo"); }},
  };
  std::string skipped;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
    if (const std::string skip = c.make(); !skip.empty()) {
      skipped += c.name + " (" + skip + "); ";
      continue;
    }
    // In a child that the alarm ends, should an open or a read wait.
    const ChildResult result = InChild([] {
      alarm(2);
      InputFile file;
      const auto failure = file.Open("data");
      const std::string opened = failure ? std::string(FailureMessage(*failure)) : "opened";
      return opened + (file.IsOpen() ? ", open" : ", closed") + ", " +
             std::to_string(file.Buffered().size()) + " bytes";
    });
    if (writer >= 0) close(writer);
    writer = -1;
    EXPECT_EQ(result.output, "Bad file mode, closed, 0 bytes") << (result.exitCode == -1 ? "the child hung" : "");
  }
  if (!skipped.empty()) NUVA_SKIP() << "not run: " << skipped;
}

TEST_F(FilesTest, ReplaceRefusesATargetThatIsNotARegularFileAndLeavesItAsItWas) {
  struct Case {
    std::string node;
    bool throughLink;  // rwc.cnf a link to the node, else the node itself
    std::string nodeAfter;
  };
  const Case cases[] = {
      {"character device", false, "character device 1,3"}, {"character device", true, "character device 1,3"},
      {"block device", false, "block device"},             {"block device", true, "block device"},
      {"FIFO", false, "FIFO"},                             {"FIFO", true, "FIFO"},
      {"socket", false, "socket"},                         {"socket", true, "socket"},
  };
  std::string skipped;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node + (c.throughLink ? " through a link" : ""));
    for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
    const std::string target = c.throughLink ? "node" : "rwc.cnf";
    if (const std::string skip = MakeNode(c.node, target); !skip.empty()) {
      skipped += c.node + " (" + skip + "); ";
      continue;
    }
    if (c.throughLink) fs::create_symlink("node", "rwc.cnf");

    EXPECT_EQ(ReplaceFile("rwc.cnf", "new\r\n"), Failure::kBadFileMode);

    EXPECT_EQ(NodeOf(target), c.nodeAfter);
    EXPECT_EQ(NodeOf("rwc.cnf"), c.throughLink ? "link" : c.nodeAfter);
    EXPECT_TRUE(Leftovers().empty());
  }
  if (!skipped.empty()) NUVA_SKIP() << "not run: " << skipped;
}

TEST_F(FilesTest, ReplaceFollowsLinksAndKeepsThem) {
  fs::create_directory("sub");
  WriteFile("sub/target", "old\r\n");
  chmod("sub/target", 0604);
  fs::create_symlink("sub/target", "middle");  // relative to the link's own directory
  fs::create_symlink(dir + "/middle", "rwc.cnf");

  ASSERT_EQ(ReplaceFile("rwc.cnf", "new\r\n"), std::nullopt);

  EXPECT_TRUE(fs::is_symlink("rwc.cnf"));
  EXPECT_TRUE(fs::is_symlink("middle"));
  EXPECT_EQ(fs::read_symlink("rwc.cnf"), dir + "/middle");
  EXPECT_EQ(ReadFile("sub/target"), "new\r\n");
  EXPECT_EQ(ModeOf("sub/target"), 0604u);
  EXPECT_TRUE(Leftovers().empty());
  EXPECT_TRUE(Leftovers("sub").empty());

  fs::create_symlink("sub/created", "dangling");
  ASSERT_EQ(ReplaceFile("dangling", "made\r\n"), std::nullopt);
  EXPECT_TRUE(fs::is_symlink("dangling"));
  EXPECT_EQ(ReadFile("sub/created"), "made\r\n");

  fs::create_symlink("loop2", "loop1");
  fs::create_symlink("loop1", "loop2");
  EXPECT_EQ(ReplaceFile("loop1", "x"), Failure::kDeviceIoError) << "ELOOP";
  EXPECT_TRUE(fs::is_symlink("loop1"));
}

// What a shell command printed; "(failed)" when it did not succeed.
std::string Output(const std::string& command) {
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return "(failed)";
  std::string out;
  char buffer[4096];
  for (std::size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, got);
  return pclose(pipe) == 0 ? out : "(failed) " + out;
}

constexpr uid_t kNobody = 65534;
constexpr uid_t kOtherUser = 12345;
constexpr gid_t kSharedGroup = 23456;

// Turns the kernel's protection of links in sticky world-writable directories on for a
// test's duration, and back to what it was.
class ProtectedSymlinks {
 public:
  static constexpr const char* kSetting = "/proc/sys/fs/protected_symlinks";
  ProtectedSymlinks() {
    std::ifstream(kSetting) >> before_;
    on_ = !before_.empty() && static_cast<bool>(std::ofstream(kSetting) << "1\n");
  }
  ~ProtectedSymlinks() {
    if (!before_.empty()) std::ofstream(kSetting) << before_ << "\n";
  }
  bool On() const { return on_; }

 private:
  std::string before_;
  bool on_ = false;
};

// A link the kernel will not follow (protected_symlinks: another user's link in a sticky
// world-writable directory) is not followed by the save either: nothing is written through
// it and nothing is created where it points.
TEST_F(FilesTest, ALinkTheKernelRefusesToFollowIsNotFollowed) {
  if (geteuid() != 0) NUVA_SKIP() << "needs root: a link owned by another user, and the kernel's setting";
  const ProtectedSymlinks protectedLinks;
  if (!protectedLinks.On()) NUVA_SKIP() << "cannot turn on fs.protected_symlinks";
  fs::create_directory("victims");
  WriteFile("victims/victim", "root's own\n");
  fs::create_directory("shared");
  chmod("shared", 01777);
  fs::create_symlink(dir + "/victims/victim", "shared/rwc.cnf");
  fs::create_symlink(dir + "/victims/created", "shared/dangling");
  ASSERT_EQ(lchown("shared/rwc.cnf", kOtherUser, kOtherUser), 0);
  ASSERT_EQ(lchown("shared/dangling", kOtherUser, kOtherUser), 0);
  ASSERT_EQ(open("shared/rwc.cnf", O_RDONLY | O_CLOEXEC), -1) << "the kernel refuses the link";
  ASSERT_EQ(errno, EACCES);

  EXPECT_EQ(ReplaceFile("shared/rwc.cnf", "new\r\n"), Failure::kAccessError);
  EXPECT_EQ(ReplaceFile("shared/dangling", "new\r\n"), Failure::kAccessError);

  EXPECT_EQ(ReadFile("victims/victim"), "root's own\n");
  EXPECT_FALSE(fs::exists(fs::symlink_status("victims/created"))) << "nothing is created where it points";
  EXPECT_EQ(NodeOf("shared/rwc.cnf"), "link");
  EXPECT_EQ(NodeOf("shared/dangling"), "link");
  EXPECT_TRUE(Leftovers("shared").empty());
  EXPECT_TRUE(Leftovers("victims").empty());

  // The same links of the directory's owner are followed, as the kernel follows them.
  ASSERT_EQ(lchown("shared/rwc.cnf", 0, 0), 0);
  ASSERT_EQ(lchown("shared/dangling", 0, 0), 0);
  EXPECT_EQ(ReplaceFile("shared/rwc.cnf", "new\r\n"), std::nullopt);
  EXPECT_EQ(ReplaceFile("shared/dangling", "made\r\n"), std::nullopt);
  EXPECT_EQ(ReadFile("victims/victim"), "new\r\n");
  EXPECT_EQ(ReadFile("victims/created"), "made\r\n");
  EXPECT_EQ(NodeOf("shared/rwc.cnf"), "link");
  EXPECT_TRUE(Leftovers("victims").empty());
}

// The new file carries the old one's access control list and extended attributes: a user the
// list lets write still may, one it denies still may not, and the owning group gains nothing.
TEST_F(FilesTest, ReplaceCarriesTheAccessControlListAndTheExtendedAttributes) {
  if (Output("command -v setfacl getfacl setfattr getfattr").starts_with("(failed)")) {
    NUVA_SKIP() << "needs setfacl and getfacl (acl), setfattr and getfattr (attr)";
  }
  fs::create_directory("sub");
  WriteFile("sub/rwc.cnf", "old\r\n");
  chmod("sub/rwc.cnf", 0640);
  fs::create_symlink("sub/rwc.cnf", "rwc.cnf");  // through a link: the file it names keeps them
  ASSERT_EQ(Output("setfacl -m u:12345:rw-,u:23456:--- sub/rwc.cnf"), "");
  ASSERT_EQ(Output("setfattr -n user.x -v 1 sub/rwc.cnf"), "");
  ASSERT_EQ(Output("setfattr -n user.empty sub/rwc.cnf"), "");
  const std::string acl = Output("getfacl -cp sub/rwc.cnf");
  const std::string attributes = Output("getfattr -d -m - -e hex sub/rwc.cnf");
  ASSERT_NE(acl.find("user:12345:rw-"), std::string::npos) << acl;
  ASSERT_NE(acl.find("user:23456:---"), std::string::npos) << acl;
  ASSERT_NE(attributes.find("user.x=0x31"), std::string::npos) << attributes;

  ASSERT_EQ(ReplaceFile("rwc.cnf", "new\r\n"), std::nullopt);

  EXPECT_EQ(ReadFile("sub/rwc.cnf"), "new\r\n");
  EXPECT_EQ(Output("getfacl -cp sub/rwc.cnf"), acl);
  EXPECT_EQ(Output("getfattr -d -m - -e hex sub/rwc.cnf"), attributes);
  EXPECT_EQ(ModeOf("sub/rwc.cnf"), 0660u) << "the mask stays the list's, not the group's";
  EXPECT_TRUE(Leftovers("sub").empty());
}

// File capabilities are carried over by root, who may set them, though writing a file or
// giving it an owner clears them; anyone else may not set them (CAP_SETFCAP), so for them the
// save fails and the old file stays as it was, attribute and all.
TEST_F(FilesTest, AnAttributeThatCannotBeCarriedOverFailsTheSave) {
  if (geteuid() != 0) NUVA_SKIP() << "needs root: a file capability, and another user";
  chmod(dir.c_str(), 0777);
  WriteFile("rwc.cnf", "old\r\n");
  chmod("rwc.cnf", 0666);
  // The saver's own file, so that only the attribute stands in the way (a change of owner
  // would clear it).
  ASSERT_EQ(chown("rwc.cnf", kNobody, kNobody), 0);
  // struct vfs_cap_data, revision 2: CAP_NET_RAW permitted, little-endian
  const unsigned char capability[20] = {0, 0, 0, 2, 0, 0x20, 0, 0};
  if (setxattr("rwc.cnf", "security.capability", capability, sizeof capability, 0) != 0) {
    NUVA_SKIP() << "cannot set a file capability here: " << std::strerror(errno);
  }
  const auto capabilityOf = [](const char* name) {
    std::string value(64, '\0');
    const ssize_t size = getxattr(name, "security.capability", value.data(), value.size());
    value.resize(size < 0 ? 0 : static_cast<std::size_t>(size));
    return Shown(value);
  };
  const std::string kept = capabilityOf("rwc.cnf");
  ASSERT_EQ(ReplaceFile("rwc.cnf", "by root\r\n"), std::nullopt);
  EXPECT_EQ(ReadFile("rwc.cnf"), "by root\r\n");
  EXPECT_EQ(capabilityOf("rwc.cnf"), kept) << "root carries the capability over";

  WriteFile("rwc.cnf", "old\r\n");  // the write clears the capability: it is set again
  ASSERT_EQ(setxattr("rwc.cnf", "security.capability", capability, sizeof capability, 0), 0);
  const ChildResult result = InChild([] {
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) return std::string("no user");
    const auto failure = ReplaceFile("rwc.cnf", "new\r\n");
    return failure ? std::string(FailureMessage(*failure)) : std::string("replaced");
  });
  EXPECT_EQ(result.output, "Path/File access error");
  EXPECT_EQ(ReadFile("rwc.cnf"), "old\r\n");
  EXPECT_EQ(capabilityOf("rwc.cnf"), kept);
  EXPECT_TRUE(Leftovers().empty());
}

// The new file keeps the old one's owner and group where the system lets the saver give them:
// root keeps both; a member of the file's group keeps the group, though the owner becomes the
// saver; a saver who could keep neither leaves the old file and reports.
TEST_F(FilesTest, ReplaceKeepsTheOwnerAndGroupOrAtLeastTheGroup) {
  if (geteuid() != 0) NUVA_SKIP() << "needs root: files of other users, and another user";
  struct Case {
    std::string saver;
    std::vector<gid_t> groups;  // the saver's supplementary groups; none: the saver is root
    bool asRoot;
    std::string result;
    uid_t ownerAfter;
    gid_t groupAfter;
  };
  const Case cases[] = {
      {"root", {}, true, "replaced", kOtherUser, kSharedGroup},
      {"a member of the file's group", {kSharedGroup}, false, "replaced", kNobody, kSharedGroup},
      {"neither the owner nor a member of the group", {}, false, "Path/File access error", kOtherUser, kSharedGroup},
  };
  chmod(dir.c_str(), 0755);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.saver);
    RemoveTree(dir + "/shared");
    fs::create_directory("shared");
    chmod("shared", 0777);
    WriteFile("shared/rwc.cnf", "old\r\n");
    chmod("shared/rwc.cnf", 0666);
    ASSERT_EQ(chown("shared/rwc.cnf", kOtherUser, kSharedGroup), 0);
    const ChildResult result = InChild([&c] {
      if (!c.asRoot && (setgroups(c.groups.size(), c.groups.data()) != 0 || setgid(kNobody) != 0 ||
                        setuid(kNobody) != 0)) {
        return std::string("no user");
      }
      const auto failure = ReplaceFile("shared/rwc.cnf", "new\r\n");
      return failure ? std::string(FailureMessage(*failure)) : std::string("replaced");
    });
    EXPECT_EQ(result.output, c.result);
    EXPECT_EQ(ReadFile("shared/rwc.cnf"), c.result == "replaced" ? "new\r\n" : "old\r\n");
    struct stat status {};
    stat("shared/rwc.cnf", &status);
    EXPECT_EQ(status.st_uid, c.ownerAfter);
    EXPECT_EQ(status.st_gid, c.groupAfter);
    EXPECT_EQ(status.st_mode & 07777, 0666u);
    EXPECT_TRUE(Leftovers("shared").empty());
  }
}

// A file-size limit makes the write fail (EFBIG) instead of ending the program with SIGXFSZ:
// the save reports and the old file stays. The signal's disposition is the caller's again after.
TEST_F(FilesTest, AFileSizeLimitFailsTheSaveWithoutEndingTheProgram) {
  WriteFile("rwc.cnf", "old\r\n");
  const ChildResult result = InChild([] {
    signal(SIGXFSZ, SIG_DFL);
    const rlimit none{0, 0};
    setrlimit(RLIMIT_FSIZE, &none);
    const auto failure = ReplaceFile("rwc.cnf", "new\r\n");
    struct sigaction after {};
    sigaction(SIGXFSZ, nullptr, &after);
    return (failure ? std::string(FailureMessage(*failure)) : std::string("replaced")) +
           (after.sa_handler == SIG_DFL ? ", SIGXFSZ as it was" : ", SIGXFSZ changed");
  });
  EXPECT_EQ(result.exitCode, 0) << "the child ended by a signal";
  EXPECT_EQ(result.output, "Disk full, SIGXFSZ as it was");
  EXPECT_EQ(ReadFile("rwc.cnf"), "old\r\n");
  EXPECT_TRUE(Leftovers().empty());
}

// What the hook saw of the temporary file.
std::string hookPath;
std::string hookBytes;
mode_t hookMode = 0;
int hookResult = 0;

int RecordTemporary(const std::string& temporary) {
  hookPath = temporary;
  std::ifstream in(temporary, std::ios::binary);
  hookBytes.assign(std::istreambuf_iterator<char>(in), {});
  struct stat status {};
  stat(temporary.c_str(), &status);
  hookMode = status.st_mode & 07777;
  return hookResult;
}

TEST_F(FilesTest, TheNewFileIsCompleteInTheSameDirectoryBeforeTheRename) {
  fs::create_directory("sub");
  WriteFile("sub/rwc.cnf", "old\r\n");
  chmod("sub/rwc.cnf", 0640);
  beforeReplaceRename = RecordTemporary;

  hookResult = 0;
  EXPECT_EQ(ReplaceFile("sub/rwc.cnf", "new\r\n"), std::nullopt);
  EXPECT_TRUE(hookPath.starts_with("sub/.rwc.cnf.")) << hookPath;
  EXPECT_EQ(hookBytes, "new\r\n");
  EXPECT_EQ(hookMode, 0640u);
  EXPECT_FALSE(fs::exists(hookPath));

  hookResult = EIO;  // a failure at the last moment
  EXPECT_EQ(ReplaceFile("sub/rwc.cnf", "newer\r\n"), Failure::kDeviceIoError);
  beforeReplaceRename = nullptr;
  EXPECT_EQ(ReadFile("sub/rwc.cnf"), "new\r\n");
  EXPECT_TRUE(Leftovers("sub").empty()) << "the temporary file is removed";
}

// The program's own handlers, installed as the terminal backend installs them: an ending
// signal that comes while the new file is complete and the old one not yet replaced leaves
// the old file and nothing else, whichever way its handler ends the program.
TEST_F(FilesTest, AnEndingSignalDuringAReplaceLeavesOnlyTheOldFile) {
  struct Case {
    int signal;
    int exitCode;  // -1: ended by the signal itself
    int endedBy;
  };
  const Case cases[] = {
      {SIGTERM, -1, SIGTERM},
      {SIGINT, -1, SIGINT},
      {SIGHUP, 129, 0},  // a hang-up ends with 129 from its handler
  };
  fs::create_directory("sub");
  for (const Case& c : cases) {
    SCOPED_TRACE(strsignal(c.signal));
    WriteFile("sub/rwc.cnf", "old\r\n");
    static int raised = 0;
    raised = c.signal;
    const ChildResult result = InChild([] {
      signal(raised, SIG_DFL);  // as a shell starts it, whatever ctest was started with
      if (!restore::InstallHandlers()) return std::string("no handlers");
      beforeReplaceRename = [](const std::string&) {
        raise(raised);  // the new file is complete, the old one not yet replaced
        return 0;
      };
      ReplaceFile("sub/rwc.cnf", "new\r\n");
      return std::string("the replace went on");
    });
    EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
    EXPECT_EQ(result.signal, c.endedBy);
    EXPECT_EQ(ReadFile("sub/rwc.cnf"), "old\r\n");
    EXPECT_TRUE(Leftovers("sub").empty()) << "the temporary file is removed";
  }
}

TEST_F(FilesTest, AfterAReplaceNothingIsPendingAnyMore) {
  // Once a replace has ended, its temporary name may be anyone's: a late signal leaves it be.
  WriteFile("rwc.cnf", "old\r\n");
  beforeReplaceRename = RecordTemporary;
  for (const int result : {0, EIO}) {
    SCOPED_TRACE(result == 0 ? "after a replace" : "after a failed replace");
    hookResult = result;
    ReplaceFile("rwc.cnf", "new\r\n");
    WriteFile(hookPath, "someone else's");
    RemovePendingTemporaryFile();
    EXPECT_TRUE(fs::exists(hookPath));
    fs::remove(hookPath);
  }
  beforeReplaceRename = nullptr;
  hookResult = 0;
}

}  // namespace
}  // namespace nuva
