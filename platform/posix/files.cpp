#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/drives.h"
#include "platform/posix/io.h"
#include "platform/posix/pending_file.h"

namespace nuva {

int (*beforeReplaceRename)(const std::string& temporaryPath) = nullptr;

namespace {

constexpr int kMaxLinkHops = 40;  // as the kernel allows before ELOOP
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

// Follows symbolic links at `path` itself, so that the file they name is replaced and the
// links stay. The named file need not exist yet.
int FollowLinks(std::string& path) {
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) return errno == ENOENT ? 0 : errno;
    if (!S_ISLNK(status.st_mode)) return 0;
    std::vector<char> target(256);
    ssize_t length = 0;
    while ((length = readlink(path.c_str(), target.data(), target.size())) ==
           static_cast<ssize_t>(target.size())) {
      target.resize(target.size() * 2);
    }
    if (length < 0) return errno;
    const std::string next(target.data(), static_cast<std::size_t>(length));
    path = next.starts_with('/') ? next : Join(DirectoryOf(path), next);
  }
  return ELOOP;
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

void InputFile::Close() {
  if (handle_ != kNoHandle) close(static_cast<int>(handle_));
  handle_ = kNoHandle;
  position_ = 0;
  length_ = 0;
  atEnd_ = false;
  readFailure_.reset();
}

std::string_view InputFile::Buffered() {
  if (position_ == length_ && !atEnd_ && !readFailure_ && handle_ != kNoHandle) {
    for (;;) {
      const ssize_t got = read(static_cast<int>(handle_), buffer_.data(), buffer_.size());
      if (got >= 0) {
        position_ = 0;
        length_ = static_cast<std::size_t>(got);
        atEnd_ = got == 0;
        break;
      }
      if (errno == EINTR) continue;
      readFailure_ = FailureFromErrno(errno);
      break;
    }
  }
  return {buffer_.data() + position_, length_ - position_};
}

void InputFile::Take(std::size_t count) { position_ += std::min(count, length_ - position_); }

// --- Replacing --------------------------------------------------------------

namespace {

// A failure of the replace that is no errno value: the target is a device, FIFO or socket.
constexpr int kNotARegularFile = -1;

// The replace, with failures as errno values or kNotARegularFile.
int ReplaceFileOrErrno(const std::string& requested, std::string_view bytes) {
  if (DriveFailureOf(requested)) return ENXIO;
  std::string path = requested;
  if (const int error = FollowLinks(path)) return error;
  if (DriveFailureOf(path)) return ENXIO;

  mode_t mode = 0666 & ~CurrentUmask();
  struct stat old {};
  const bool exists = stat(path.c_str(), &old) == 0;
  if (!exists && errno != ENOENT) return errno;
  if (exists) {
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
  if (fd < 0) return errno;
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  auto fail = [&](int error) {
    if (fd >= 0) close(fd);
    unlink(temporary.c_str());
    ClearPendingTemporaryFile();  // only now: a signal before it still finds the name
    return error;
  };

  // The owner first: changing it may clear set-id bits that the mode then restores.
  if (exists && fchown(fd, old.st_uid, old.st_gid) != 0) {
    // Only root can give the file to another owner; anyone else keeps it as their own.
  }
  if (fchmod(fd, mode) != 0) return fail(errno);
  if (const int error = WriteAll(fd, bytes)) return fail(error);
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
