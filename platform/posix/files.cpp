#include "platform/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/drives.h"
#include "platform/posix/io.h"
#include "platform/posix/pending_file.h"

namespace nuva {

namespace {

constexpr mode_t kAnyWriteBit = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr mode_t kPermissionBits = 07777;

std::string DirectoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Join(const std::string& directory, const std::string& name) {
  return directory == "/" ? "/" + name : directory + "/" + name;
}

// The umask cannot be read without setting it; the program has one thread, so the brief
// change is not seen by anyone.
mode_t CurrentUmask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// A data file is read only when it is a regular file: a device may never end (/dev/zero) or
// wait for ever, and a FIFO waits for a writer that may write nothing. Anything else is
// refused with the failure that the system gives for a device name. A directory opens; its
// reads fail as an access error.
bool IsUnreadableNode(mode_t mode) { return !S_ISREG(mode) && !S_ISDIR(mode); }

// Makes the rename itself durable; a directory that cannot be synced still holds the new file.
void SyncDirectory(const std::string& directory) {
  const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

// --- Reading ----------------------------------------------------------------

std::optional<Failure> InputFile::Open(const std::string& path) {
  Close();
  if (const auto failure = DriveFailureOf(path)) return failure;
  // Looked at before the open too, since opening a device may act on it (a tape rewinds, a
  // serial line is raised); the check after the open is the one that counts.
  struct stat status {};
  if (stat(path.c_str(), &status) == 0 && IsUnreadableNode(status.st_mode)) return Failure::kBadFileMode;
  // Non-blocking, so that the open of a FIFO put here since the check returns at once; a
  // regular file reads the same either way.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return FailureFromErrno(errno);
  struct stat opened {};
  if (fstat(fd, &opened) != 0) {
    const int error = errno;
    close(fd);
    return FailureFromErrno(error);
  }
  if (IsUnreadableNode(opened.st_mode)) {
    close(fd);
    return Failure::kBadFileMode;
  }
  handle_ = fd;
  return std::nullopt;
}

void InputFile::CloseSystemHandle() { close(static_cast<int>(handle_)); }

std::optional<Failure> InputFile::ReadBlock(std::size_t& got) {
  for (;;) {
    const ssize_t count = read(static_cast<int>(handle_), buffer_.data(), buffer_.size());
    if (count >= 0) {
      got = static_cast<std::size_t>(count);
      return std::nullopt;
    }
    if (errno != EINTR) return FailureFromErrno(errno);
  }
}

// --- Replacing --------------------------------------------------------------

namespace {

// A failure of the replace that is no errno value: the target is a device, FIFO or socket.
constexpr int kNotARegularFile = -1;

// The file a replace puts the new one in the place of.
struct Target {
  std::string path;         // its own name, in the directory that holds it: no link on the way
  bool exists = false;      // a file is there to be replaced
  bool created = false;     // made here through a link to nothing: removed again on failure
  struct stat status {};    // the old file's, when it exists
};

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The name the kernel reached for an open descriptor, read back from /proc/self/fd, and checked
// to name that same file still. This is the kernel's own record of the file its open came to,
// links followed by its rules; no link on the way is read or followed here. The name holds no
// link, so the rename that uses it follows none.
int NameOf(int fd, std::string& name) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t length = readlink(link.c_str(), buffer.data(), buffer.size());
    if (length < 0) return errno;
    if (static_cast<std::size_t>(length) < buffer.size()) {
      name.assign(buffer.data(), static_cast<std::size_t>(length));
      break;
    }
    buffer.resize(buffer.size() * 2);
  }
  struct stat opened {}, named {};
  if (fstat(fd, &opened) != 0) return errno;
  if (lstat(name.c_str(), &named) != 0) return errno;
  return SameFile(opened, named) ? 0 : ENOENT;  // moved or removed meanwhile
}

// Finds the file behind `requested` as the kernel follows links, its rules for protected links
// included: the name is opened, and where it is a link the name the kernel reached is read from
// the descriptor, never worked out from the links here. A link to nothing gets its file made
// by the kernel, as an open would make it.
int FindTarget(const std::string& requested, Target& target) {
  target.path = requested;
  struct stat own {};
  const bool isLink = lstat(requested.c_str(), &own) == 0 && S_ISLNK(own.st_mode);
  int fd = open(requested.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT && isLink) {
    fd = open(requested.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0600);
    target.created = fd >= 0;
  }
  if (fd < 0) return errno == ENOENT && !isLink ? 0 : errno;
  int error = fstat(fd, &target.status) == 0 ? 0 : errno;
  if (error == 0 && isLink) error = NameOf(fd, target.path);
  close(fd);
  if (error != 0 && target.created) unlink(target.path.c_str());
  target.exists = error == 0 && !target.created;
  return error;
}

// The old file's owner and group on the new one. Only root may give a file away (and no one
// an owner the user namespace does not map); whoever else saves may still give it the old
// file's group if they belong to it. A saver who cannot keep even the group fails the save:
// the file would leave the group that shares it.
int KeepOwnerAndGroup(int fd, const struct stat& old) {
  if (fchown(fd, old.st_uid, old.st_gid) == 0) return 0;
  if (errno != EPERM && errno != EINVAL) return errno;
  return fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0 ? 0 : errno;
}

// What a listxattr or getxattr of `buffer`'s size gives, in `buffer`, however it grows meanwhile.
template <class Call>
int ReadAttributeBytes(std::vector<char>& buffer, Call call) {
  for (;;) {
    const ssize_t size = call(nullptr, 0);
    if (size < 0) return errno;
    buffer.resize(static_cast<std::size_t>(size));
    const ssize_t got = call(buffer.data(), buffer.size());
    if (got >= 0) {
      buffer.resize(static_cast<std::size_t>(got));
      return 0;
    }
    if (errno != ERANGE) return errno;
  }
}

// Every extended attribute of the old file, its access control list (system.posix_acl_access)
// among them, on the new file; one it cannot be given fails the replace. One it has already
// as it is (a security label the system gave it) is left.
int CopyAttributes(const std::string& from, int to) {
  std::vector<char> names;
  if (const int error = ReadAttributeBytes(names, [&](char* out, std::size_t size) {
        return llistxattr(from.c_str(), out, size);
      })) {
    return error == ENOTSUP ? 0 : error;  // a file system without them: nothing to carry
  }
  std::vector<char> value, present;
  for (std::size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1) {
    const char* name = names.data() + at;
    if (const int error = ReadAttributeBytes(value, [&](char* out, std::size_t size) {
          return lgetxattr(from.c_str(), name, out, size);
        })) {
      if (error == ENODATA) continue;  // removed meanwhile
      return error;
    }
    if (ReadAttributeBytes(present, [&](char* out, std::size_t size) { return fgetxattr(to, name, out, size); }) == 0 &&
        present == value) {
      continue;
    }
    if (fsetxattr(to, name, value.data(), value.size(), 0) != 0) return errno;
  }
  return 0;
}

// A file-size limit fails the write (EFBIG) instead of ending the program with SIGXFSZ: the
// signal is ignored while the file is written, and its disposition put back after.
int WriteWithinSizeLimit(int fd, std::string_view bytes) {
  struct sigaction ignore {}, before {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &before);
  const int error = WriteAll(fd, bytes);
  sigaction(SIGXFSZ, &before, nullptr);
  return error;
}

// The replace, with failures as errno values or kNotARegularFile.
int ReplaceFileOrErrno(const std::string& requested, std::string_view bytes) {
  if (DriveFailureOf(requested)) return ENXIO;
  Target target;
  if (const int error = FindTarget(requested, target)) return error;
  const std::string& path = target.path;
  const auto failBeforeStart = [&](int error) {
    if (target.created) unlink(path.c_str());
    return error;
  };
  if (DriveFailureOf(path)) return failBeforeStart(ENXIO);

  mode_t mode = 0666 & ~CurrentUmask();
  const struct stat& old = target.status;
  if (target.exists) {
    if (S_ISDIR(old.st_mode)) return EISDIR;
    // A rename would put a regular file in the place of a device, a FIFO or a socket, and
    // with a link to /dev/null that would be the system's own.
    if (!S_ISREG(old.st_mode)) return kNotARegularFile;
    // Checked by hand: the rename would replace the file anyway, and root may write to it.
    if ((old.st_mode & kAnyWriteBit) == 0) return EACCES;
    if (access(path.c_str(), W_OK) != 0 && (errno == EACCES || errno == EROFS)) return errno;
    mode = old.st_mode & kPermissionBits;
  }

  const std::string directory = DirectoryOf(path);
  std::string temporary = Join(directory, "." + BaseNameOf(path) + ".XXXXXX");
  int fd = MakePendingTemporaryFile(temporary);
  if (fd < 0) return failBeforeStart(errno);
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  auto fail = [&](int error) {
    if (fd >= 0) close(fd);
    unlink(temporary.c_str());
    ClearPendingTemporaryFile();  // only now: a signal before it still finds the name
    return failBeforeStart(error);
  };

  // The bytes first: a write clears set-id bits and file capabilities. Then the owner, whose
  // change clears them too; then the attributes; the mode last, so that it and the access
  // control list agree on the list's mask. The flush makes all of it durable at once.
  if (const int error = WriteWithinSizeLimit(fd, bytes)) return fail(error);
  if (target.exists) {
    if (const int error = KeepOwnerAndGroup(fd, old)) return fail(error);
    if (const int error = CopyAttributes(path, fd)) return fail(error);
  }
  if (fchmod(fd, mode) != 0) return fail(errno);
  if (fsync(fd) != 0) return fail(errno);
  const int closed = close(fd);
  fd = -1;
  if (closed != 0) return fail(errno);
  if (beforeReplaceRename) {
    if (const int error = beforeReplaceRename(temporary)) return fail(error);
  }
  if (rename(temporary.c_str(), path.c_str()) != 0) return fail(errno);
  ClearPendingTemporaryFile();  // a signal before it removes a name that is gone: no harm
  SyncDirectory(directory);
  return 0;
}

}  // namespace

std::optional<Failure> ReplaceFile(const std::string& path, std::string_view bytes) {
  const int error = ReplaceFileOrErrno(path, bytes);
  if (error == kNotARegularFile) return Failure::kBadFileMode;
  if (error != 0) return FailureFromErrno(error);
  return std::nullopt;
}

}  // namespace nuva
