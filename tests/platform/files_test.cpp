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
#include "support/private_mounts.h"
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

// In a root of the test's own, in a private mount namespace: no drive exists there but C.
TEST_F(FilesTest, APathOnADriveWithoutADirectoryHoldsNoDisk) {
  const std::string plainPaths[] = {"rwc.cnf", "b/rwc.cnf", "/tmp/rwc.cnf", "/bb/rwc.cnf", "/", "//b/rwc.cnf", "/1/x"};
  for (const std::string& path : plainPaths) EXPECT_EQ(DriveFailureOf(path), std::nullopt) << path;

  const ChildResult result = InChild([this] {
    if (std::string skip = EnterPrivateMounts(); !skip.empty()) return skip;
    if (std::string skip = EnterPrivateRoot(dir + "/root"); !skip.empty()) return skip;
    std::string seen;
    for (const std::string path : {"/b", "/b/rwc.cnf", "/b/x/y"}) {
      InputFile file;
      const auto opened = file.Open(path);
      const auto replaced = ReplaceFile(path, "x");
      seen += path + ": " + (opened ? std::string(FailureMessage(*opened)) : "opened") + ", " +
              (replaced ? std::string(FailureMessage(*replaced)) : "replaced") + "; ";
    }
    return seen + (fs::exists("/b") ? "/b made" : "nothing made");
  });
  if (result.output.starts_with("skip:")) NUVA_SKIP() << result.output;
  EXPECT_EQ(result.output,
            "/b: Disk not ready, Disk not ready; /b/rwc.cnf: Disk not ready, Disk not ready; "
            "/b/x/y: Disk not ready, Disk not ready; nothing made");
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
constexpr uid_t kDirectoryOwner = 23457;

// Makes this child the unprivileged user nobody, with `groups` besides its own: "" or why not.
std::string BecomeNobody(const std::vector<gid_t>& groups = {}) {
  if (setgroups(groups.size(), groups.data()) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) {
    return "skip: cannot become nobody";
  }
  return "";
}

// What a save returned, as a user reads it.
std::string Outcome(const std::optional<Failure>& failure) {
  return failure ? std::string(FailureMessage(*failure)) : std::string("saved");
}

std::string InodeOf(const std::string& name) {
  struct stat status {};
  return stat(name.c_str(), &status) == 0 ? std::to_string(status.st_ino) : "(missing)";
}

// What a plain open for writing by this process reaches through `link`: "reached", or the
// message its error gives. A link to nothing gets its file, as the save would make it.
std::string PlainOpen(const std::string& link, bool toNothing) {
  const int fd = open(link.c_str(), O_WRONLY | O_CLOEXEC | (toNothing ? O_CREAT : 0), 0666);
  if (fd < 0) return std::string(FailureMessage(FailureFromErrno(errno)));
  close(fd);
  return "reached";
}

// The kernel decides which links it follows (fs.protected_symlinks: another user's link in a
// sticky world-writable directory), and the save follows exactly those, whatever the machine
// has set: through a twin of each link, owned alike and in the same place, a plain open by
// the same user shows what the kernel lets it reach. Where it reaches the file, the save
// writes it (or makes it, for a link to nothing); where it is refused, the save is refused
// with the same report and nothing is written or made.
TEST_F(FilesTest, TheSaveReachesThroughALinkExactlyWhatAPlainOpenReaches) {
  if (geteuid() != 0) NUVA_SKIP() << "needs root: links of other users, and another user";
  struct Case {
    bool asRoot;
    std::string linkOwner;  // "saver", "directory owner" or "another user"
    bool toNothing;
  };
  std::vector<Case> cases;
  for (const bool asRoot : {true, false}) {
    for (const char* owner : {"saver", "directory owner", "another user"}) {
      for (const bool toNothing : {false, true}) cases.push_back({asRoot, owner, toNothing});
    }
  }
  chmod(dir.c_str(), 0755);
  int refused = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.asRoot ? "root" : "nobody") + " saves through a link of the " + c.linkOwner +
                 (c.toNothing ? " to nothing" : " to a file"));
    RemoveTree(dir + "/shared");
    RemoveTree(dir + "/victims");
    fs::create_directory("victims");
    chmod("victims", 0777);
    fs::create_directory("shared");
    chmod("shared", 01777);
    ASSERT_EQ(chown("shared", kDirectoryOwner, kDirectoryOwner), 0);
    for (const char* name : {"victim", "twin"}) {
      if (!c.toNothing) {
        WriteFile(std::string("victims/") + name, "old\r\n");
        chmod((std::string("victims/") + name).c_str(), 0666);
      }
    }
    fs::create_symlink(dir + "/victims/victim", "shared/rwc.cnf");
    fs::create_symlink(dir + "/victims/twin", "shared/twin");
    const uid_t saver = c.asRoot ? 0 : kNobody;
    const uid_t owner = c.linkOwner == "saver" ? saver : c.linkOwner == "directory owner" ? kDirectoryOwner : kOtherUser;
    ASSERT_EQ(lchown("shared/rwc.cnf", owner, owner), 0);
    ASSERT_EQ(lchown("shared/twin", owner, owner), 0);

    const ChildResult result = InChild([&c] {
      if (!c.asRoot) {
        if (std::string skip = BecomeNobody(); !skip.empty()) return skip;
      }
      const std::string reached = PlainOpen("shared/twin", c.toNothing);
      return reached + " | " + Outcome(ReplaceFile("shared/rwc.cnf", "new\r\n"));
    });
    const bool reached = result.output.starts_with("reached");
    if (!reached) ++refused;
    const std::string probe = result.output.substr(0, result.output.find(" | "));
    EXPECT_EQ(result.output, probe + " | " + (reached ? "saved" : probe));
    const std::string untouched = c.toNothing ? "(missing)" : "old\r\n";
    EXPECT_EQ(FileExists("victims/victim") ? ReadFile("victims/victim") : "(missing)", reached ? "new\r\n" : untouched);
    EXPECT_EQ(NodeOf("shared/rwc.cnf"), "link");
    EXPECT_TRUE(Leftovers("shared").empty());
    EXPECT_TRUE(Leftovers("victims").empty());
  }
  RecordProperty("casesTheKernelRefused", refused);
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

// The new file keeps the old one's owner and group where the system lets the saver give them
// (root, or the file's own user in a group of theirs), and the file is replaced. Where the
// saver may write the file but could not give a new one what it has (another user's file, a
// group the saver is not in, a folder the saver may not make a file in), it is written in
// place: the same inode, with its owner, group, mode and other names.
TEST_F(FilesTest, WhereAReplacementCouldNotKeepTheOwnerGroupOrFolderTheFileIsWrittenInPlace) {
  if (geteuid() != 0) NUVA_SKIP() << "needs root: files of other users, and another user";
  struct Case {
    std::string saver;
    bool asRoot;
    std::vector<gid_t> groups;  // the saver's supplementary groups
    uid_t owner;
    gid_t group;
    mode_t mode;
    uid_t folderOwner;
    mode_t folderMode;
    std::string how;  // "replaced" (a new inode) or "in place"
  };
  const Case cases[] = {
      {"root, another user's file", true, {}, kOtherUser, kSharedGroup, 0666, 0, 0777, "replaced"},
      {"nobody's own file in a group of theirs", false, {}, kNobody, kNobody, 0644, 0, 0777, "replaced"},
      {"a member of the file's group, another user's file", false, {kSharedGroup}, kOtherUser, kSharedGroup, 0664, 0,
       0777, "in place"},
      {"neither the owner nor a member, a file all may write", false, {}, kOtherUser, kSharedGroup, 0666, 0, 0777,
       "in place"},
      {"nobody's own file whose group nobody is not in", false, {}, kNobody, 0, 0644, 0, 0777, "in place"},
      {"nobody's own file in root's folder", false, {}, kNobody, kNobody, 0644, 0, 0755, "in place"},
  };
  chmod(dir.c_str(), 0755);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.saver);
    RemoveTree(dir + "/shared");
    fs::create_directory("shared");
    WriteFile("shared/rwc.cnf", "a longer old line\r\n");
    ASSERT_EQ(link("shared/rwc.cnf", "shared/other.cnf"), 0);
    ASSERT_EQ(chown("shared/rwc.cnf", c.owner, c.group), 0);
    chmod("shared/rwc.cnf", c.mode);
    ASSERT_EQ(chown("shared", c.folderOwner, 0), 0);
    chmod("shared", c.folderMode);
    const std::string inodeBefore = InodeOf("shared/rwc.cnf");
    const ChildResult result = InChild([&c] {
      if (!c.asRoot) {
        if (std::string skip = BecomeNobody(c.groups); !skip.empty()) return skip;
      }
      return Outcome(ReplaceFile("shared/rwc.cnf", "new\r\n"));
    });
    EXPECT_EQ(result.output, "saved");
    EXPECT_EQ(ReadFile("shared/rwc.cnf"), "new\r\n");
    EXPECT_EQ(InodeOf("shared/rwc.cnf") == inodeBefore ? "in place" : "replaced", c.how);
    EXPECT_EQ(ReadFile("shared/other.cnf"), c.how == "in place" ? "new\r\n" : "a longer old line\r\n")
        << "the file's other name";
    struct stat status {};
    stat("shared/rwc.cnf", &status);
    EXPECT_EQ(status.st_uid, c.owner);
    EXPECT_EQ(status.st_gid, c.group);
    EXPECT_EQ(status.st_mode & 07777, c.mode);
    EXPECT_TRUE(Leftovers("shared").empty());
  }
}

// A folder with a default access control list gives every new file in it entries of its own;
// the saved file has exactly the old one's list and attributes all the same, whoever saves
// it. A file saved where there was none gets what any new file there gets, the default
// entries included, as a plain open by the same user would make it.
TEST_F(FilesTest, TheSavedFileHasExactlyTheOldFilesAccessControlListAndANewOneTheFoldersDefault) {
  if (Output("command -v setfacl getfacl getfattr").starts_with("(failed)")) {
    NUVA_SKIP() << "needs setfacl and getfacl (acl), getfattr (attr)";
  }
  struct Case {
    bool asRoot;
    std::string oldAcl;  // "": no old file; "none": a file without a list
  };
  const Case cases[] = {
      {true, "none"}, {false, "none"}, {true, "u:23456:r--"}, {false, "u:23456:r--"}, {true, ""}, {false, ""},
  };
  const bool root = geteuid() == 0;
  std::string skipped;
  chmod(dir.c_str(), 0755);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.asRoot ? "root" : "an unprivileged user") + " saves " +
                 (c.oldAcl.empty() ? "a new file" : "a file with the list " + c.oldAcl));
    if (root != c.asRoot && !root) {
      skipped += "root's case (needs root); ";
      continue;
    }
    RemoveTree(dir + "/shared");
    fs::create_directory("shared");
    chmod("shared", 0777);
    ASSERT_EQ(Output("setfacl -d -m u:12345:rw- shared"), "");
    const uid_t saver = c.asRoot ? 0 : root ? kNobody : geteuid();
    if (!c.oldAcl.empty()) {
      WriteFile("shared/rwc.cnf", "old\r\n");
      ASSERT_EQ(Output("setfacl -b shared/rwc.cnf"), "");  // what the folder gave it goes
      chmod("shared/rwc.cnf", 0660);
      if (c.oldAcl != "none") {
        ASSERT_EQ(Output("setfacl -m " + c.oldAcl + " shared/rwc.cnf"), "");
      }
      if (root) {
        ASSERT_EQ(chown("shared/rwc.cnf", saver, saver), 0);
      }
    }
    const std::string aclBefore = Output("getfacl -cp shared/rwc.cnf");
    const std::string attributesBefore = Output("getfattr -d -m - -e hex shared/rwc.cnf");
    const mode_t modeBefore = ModeOf("shared/rwc.cnf");
    const ChildResult result = InChild([&c, root] {
      if (root && !c.asRoot) {
        if (std::string skip = BecomeNobody(); !skip.empty()) return skip;
      }
      umask(022);
      std::string made = "";
      if (c.oldAcl.empty()) made = PlainOpen("shared/plain.cnf", true) + " | ";
      return made + Outcome(ReplaceFile("shared/rwc.cnf", "new\r\n"));
    });
    EXPECT_EQ(ReadFile("shared/rwc.cnf"), "new\r\n");
    if (c.oldAcl.empty()) {
      EXPECT_EQ(result.output, "reached | saved");
      EXPECT_EQ(Output("getfacl -cp shared/rwc.cnf"), Output("getfacl -cp shared/plain.cnf"));
      EXPECT_EQ(ModeOf("shared/rwc.cnf"), ModeOf("shared/plain.cnf"));
      EXPECT_NE(Output("getfacl -cp shared/rwc.cnf").find("user:12345:rw-"), std::string::npos)
          << "the folder's default entries";
    } else {
      EXPECT_EQ(result.output, "saved");
      EXPECT_EQ(Output("getfacl -cp shared/rwc.cnf"), aclBefore);
      EXPECT_EQ(Output("getfattr -d -m - -e hex shared/rwc.cnf"), attributesBefore);
      EXPECT_EQ(ModeOf("shared/rwc.cnf"), modeBefore);
    }
    struct stat status {};
    stat("shared/rwc.cnf", &status);
    EXPECT_EQ(status.st_uid, saver);
    EXPECT_TRUE(Leftovers("shared").empty());
  }
  if (!skipped.empty()) NUVA_SKIP() << "not run: " << skipped;
}

// Where /proc is hidden (a chroot, a minimal container), the kernel keeps no record of the
// name it reached through a link: the save writes the file through the link in place, or
// makes the file a link to nothing names, and the link stays. A save that fails removes only
// the file it made itself, never the link.
TEST_F(FilesTest, ASaveThroughALinkWorksWithoutProc) {
  struct Case {
    bool asRoot;
    std::string target;  // "present", "missing", or "missing, the write fails"
  };
  std::vector<Case> cases;
  for (const bool asRoot : {true, false}) {
    for (const char* target : {"present", "missing", "missing, the write fails"}) cases.push_back({asRoot, target});
  }
  const bool root = geteuid() == 0;
  const uid_t user = root ? kNobody : geteuid();
  chmod(dir.c_str(), 0777);
  std::string skipped;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.asRoot ? "root" : "an unprivileged user") + ", target " + c.target);
    if (c.asRoot && !root) {
      skipped += "root's cases (needs root); ";
      continue;
    }
    for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
    fs::create_symlink("target.cnf", "rwc.cnf");
    if (c.target == "present") {
      WriteFile("target.cnf", "the old line, longer\r\n");
      chmod("target.cnf", 0640);
      if (root && chown("target.cnf", user, user) != 0) FAIL() << "chown";
    }
    const std::string inodeBefore = InodeOf("target.cnf");
    const ChildResult result = InChild([&c, root] {
      if (std::string skip = EnterPrivateMounts(); !skip.empty()) return skip;
      if (std::string skip = HideProc(); !skip.empty()) return skip;
      if (!c.asRoot) {
        if (std::string skip = root ? BecomeNobody() : std::string(); !skip.empty()) return skip;
        if (!root && !DropCapabilities()) return std::string("skip: cannot drop the namespace's capabilities");
      }
      if (fs::exists("/proc/self")) return std::string("skip: /proc still shows");
      umask(022);
      if (c.target == "missing, the write fails") {
        const rlimit none{0, 0};
        setrlimit(RLIMIT_FSIZE, &none);
        signal(SIGXFSZ, SIG_IGN);
      }
      return Outcome(ReplaceFile("rwc.cnf", "new\r\n"));
    });
    if (result.output.starts_with("skip:")) {
      skipped += result.output + "; ";
      continue;
    }
    EXPECT_EQ(NodeOf("rwc.cnf"), "link");
    EXPECT_EQ(fs::read_symlink("rwc.cnf"), "target.cnf");
    EXPECT_TRUE(Leftovers().empty());
    if (c.target == "missing, the write fails") {
      EXPECT_EQ(result.output, "Disk full");
      EXPECT_EQ(NodeOf("target.cnf"), "(missing)") << "the file the save made is removed again";
      continue;
    }
    EXPECT_EQ(result.output, "saved");
    EXPECT_EQ(ReadFile("target.cnf"), "new\r\n");
    struct stat status {};
    stat("target.cnf", &status);
    if (c.target == "present") {
      EXPECT_EQ(InodeOf("target.cnf"), inodeBefore) << "written in place";
      EXPECT_EQ(status.st_uid, user);
      EXPECT_EQ(status.st_mode & 07777, 0640u);
    } else {
      EXPECT_EQ(status.st_uid, c.asRoot ? 0 : user) << "made by the saver";
      EXPECT_EQ(status.st_mode & 07777, 0644u) << "as any new file, under the umask";
    }
  }
  if (!skipped.empty()) NUVA_SKIP() << "not run: " << skipped;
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

// A signal while a save through a link to nothing has made the file and not yet filled it
// removes that file too: the link is left pointing at nothing, as it was. With /proc and
// without it, where the file's name is confirmed another way.
TEST_F(FilesTest, AnEndingSignalDuringASaveThroughALinkToNothingLeavesTheLinkAsItWas) {
  struct Case {
    int signal;
    int exitCode;  // -1: ended by the signal itself
    int endedBy;
    bool hideProc;
  };
  std::vector<Case> cases;
  for (const bool hideProc : {false, true}) {
    cases.push_back({SIGTERM, -1, SIGTERM, hideProc});
    cases.push_back({SIGINT, -1, SIGINT, hideProc});
    cases.push_back({SIGHUP, 129, 0, hideProc});
  }
  std::string skipped;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.hideProc ? ", /proc hidden" : ""));
    for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
    fs::create_directory("sub");
    fs::create_symlink("sub/target.cnf", "rwc.cnf");
    static int raised = 0;
    raised = c.signal;
    const ChildResult result = InChild([&c] {
      if (c.hideProc) {
        if (std::string skip = EnterPrivateMounts(); !skip.empty()) return skip;
        if (std::string skip = HideProc(); !skip.empty()) return skip;
      }
      signal(raised, SIG_DFL);  // as a shell starts it, whatever ctest was started with
      if (!restore::InstallHandlers()) return std::string("no handlers");
      beforeWriteInPlace = [](const std::string&) {
        raise(raised);  // the file is made, the line not yet in it
        return 0;
      };
      ReplaceFile("rwc.cnf", "new\r\n");
      return std::string("the save went on");
    });
    if (result.output.starts_with("skip:")) {
      skipped += result.output + "; ";
      continue;
    }
    EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
    EXPECT_EQ(result.signal, c.endedBy);
    EXPECT_EQ(NodeOf("rwc.cnf"), "link");
    EXPECT_EQ(NodeOf("sub/target.cnf"), "(missing)") << "the file the save made is removed";
    EXPECT_TRUE(Leftovers().empty());
    EXPECT_TRUE(Leftovers("sub").empty());
  }
  if (!skipped.empty()) NUVA_SKIP() << "not run: " << skipped;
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

  // Nor is the file a save made through a link to nothing, once it holds the line, or once
  // the failed save removed it and someone else made it.
  fs::create_symlink("made.cnf", "dangling");
  ASSERT_EQ(ReplaceFile("dangling", "new\r\n"), std::nullopt);
  RemovePendingTemporaryFile();
  EXPECT_EQ(ReadFile("made.cnf"), "new\r\n");
  fs::remove("made.cnf");
  beforeWriteInPlace = [](const std::string&) { return EIO; };
  EXPECT_EQ(ReplaceFile("dangling", "new\r\n"), Failure::kDeviceIoError);
  beforeWriteInPlace = nullptr;
  EXPECT_FALSE(fs::exists("made.cnf"));
  WriteFile("made.cnf", "someone else's");
  RemovePendingTemporaryFile();
  EXPECT_EQ(ReadFile("made.cnf"), "someone else's");
}

}  // namespace
}  // namespace nuva
