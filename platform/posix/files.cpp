#include "platform/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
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
constexpr const char* kCapability = "security.capability";

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether the file found at `path` may be written over: 0, or why not.
int CheckWritable(const struct stat& old, const std::string& path) {
  if (S_ISDIR(old.st_mode)) return EISDIR;
  // A rename would put a regular file in the place of a device, a FIFO or a socket, and
  // with a link to /dev/null that would be the system's own.
  if (!S_ISREG(old.st_mode)) return kNotARegularFile;
  // Checked by hand: the rename would replace the file anyway, and root may write to it.
  if ((old.st_mode & kAnyWriteBit) == 0) return EACCES;
  if (access(path.c_str(), W_OK) != 0 && (errno == EACCES || errno == EROFS)) return errno;
  return 0;
}

// The name the kernel reached for an open descriptor, read back from /proc/self/fd, and checked
// to name that same file still. This is the kernel's own record of the file its open came to,
// links followed by its rules; no link on the way is read or followed here. The name holds no
// link, so the rename that uses it follows none. Without /proc there is no such record.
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

// Whether `name` (no link followed at its end) names the file open at `fd`.
bool NamesOpenFile(const std::string& name, int fd) {
  struct stat opened {}, named {};
  return fstat(fd, &opened) == 0 && lstat(name.c_str(), &named) == 0 && SameFile(opened, named);
}

// A name for the file open at `fd`, which this save made through the link `requested`, where
// the kernel keeps no record of it: the links read by hand, and the name taken only where it
// names that very file. It serves to remove the file again, never to reach one.
bool ConfirmedNameOfMade(const std::string& requested, int fd, std::string& name) {
  char* resolved = realpath(requested.c_str(), nullptr);
  if (resolved == nullptr) return false;
  const std::string candidate = resolved;
  free(resolved);
  if (!NamesOpenFile(candidate, fd)) return false;
  name = candidate;
  return true;
}

// Removes `name` only while it still names the file open at `fd`: a name someone else has
// taken since is theirs.
void RemoveIfStillItself(const std::string& name, int fd) {
  if (NamesOpenFile(name, fd)) unlink(name.c_str());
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

// The names in a list that listxattr gave.
std::vector<std::string> AttributeNames(const std::vector<char>& list) {
  std::vector<std::string> names;
  for (std::size_t at = 0; at < list.size(); at += std::strlen(list.data() + at) + 1) names.emplace_back(list.data() + at);
  return names;
}

// The new file's extended attributes made exactly the old file's, its access control list
// (system.posix_acl_access) among them: each of the old file's is set, and each the new file
// has and the old one lacks is removed (a list it took from the directory's default one). One
// that cannot be given or taken fails the replace. One it has already as it is (a security
// label the system gave it) is left.
int CopyAttributes(const std::string& from, int to) {
  std::vector<char> list;
  if (const int error = ReadAttributeBytes(list, [&](char* out, std::size_t size) {
        return llistxattr(from.c_str(), out, size);
      })) {
    if (error != ENOTSUP) return error;
    list.clear();  // a file system without them: nothing to carry
  }
  const std::vector<std::string> names = AttributeNames(list);
  std::vector<char> value, present;
  for (const std::string& name : names) {
    if (const int error = ReadAttributeBytes(value, [&](char* out, std::size_t size) {
          return lgetxattr(from.c_str(), name.c_str(), out, size);
        })) {
      if (error == ENODATA) continue;  // removed meanwhile
      return error;
    }
    if (ReadAttributeBytes(present, [&](char* out, std::size_t size) {
          return fgetxattr(to, name.c_str(), out, size);
        }) == 0 &&
        present == value) {
      continue;
    }
    if (fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0) return errno;
  }
  if (const int error = ReadAttributeBytes(list, [&](char* out, std::size_t size) { return flistxattr(to, out, size); })) {
    return error == ENOTSUP ? 0 : error;
  }
  for (const std::string& name : AttributeNames(list)) {
    if (std::find(names.begin(), names.end(), name) != names.end()) continue;
    if (fremovexattr(to, name.c_str()) != 0 && errno != ENODATA) return errno;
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

// Writes `bytes` over the file open at `fd`, from its start, keeping the inode and with it the
// owner, group, mode, access control list, attributes and other names: the whole line in one
// write at offset 0, then the length, then the flush. A crash leaves the old line or the new
// one (followed by the old file's tail, which the reader never reaches). A write clears a file
// capability and set-id bits: they are put back, and a saver who could not put the capability
// back (a same-value set is refused first) leaves the file untouched.
int WriteInPlace(int fd, std::string_view bytes) {
  struct stat before {};
  if (fstat(fd, &before) != 0) return errno;
  std::vector<char> capability;
  const bool capable = ReadAttributeBytes(capability, [&](char* out, std::size_t size) {
                         return fgetxattr(fd, kCapability, out, size);
                       }) == 0;
  if (capable && fsetxattr(fd, kCapability, capability.data(), capability.size(), XATTR_REPLACE) != 0) return errno;
  if (const int error = WriteWithinSizeLimit(fd, bytes)) return error;
  if (ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) return errno;
  if (capable && fsetxattr(fd, kCapability, capability.data(), capability.size(), 0) != 0) return errno;
  struct stat after {};
  if (fstat(fd, &after) != 0) return errno;
  if ((after.st_mode & kPermissionBits) != (before.st_mode & kPermissionBits) &&
      fchmod(fd, before.st_mode & kPermissionBits) != 0) {
    return errno;
  }
  return fsync(fd) == 0 ? 0 : errno;
}

// The in-place save of the file at `path`, following a link at its end only where `follow`.
int SaveInPlace(const std::string& path, bool follow, std::string_view bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
  if (fd < 0) return errno;
  struct stat opened {};
  int error = fstat(fd, &opened) == 0 ? CheckWritable(opened, path) : errno;
  if (error == 0 && beforeWriteInPlace) error = beforeWriteInPlace(path);
  if (error == 0) error = WriteInPlace(fd, bytes);
  if (close(fd) != 0 && error == 0) error = errno;
  return error;
}

// A link to nothing gets its file made by the kernel, as an open through it would make it,
// with what any new file there gets; the line is then written into it in place. The file is
// recorded as pending from before it exists until it holds the line, under the name the
// kernel reached (or, without /proc, a name confirmed to be it), so that a failure or an
// ending signal removes it again and leaves the link to nothing as it was.
int SaveThroughLinkToNothing(const std::string& requested, std::string_view bytes) {
  int fd = -1;
  std::string name;
  bool made = false;
  struct stat status {};
  {
    const HeldEndingSignals held;
    fd = open(requested.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    // Empty: made by this open, not by someone else a moment before.
    made = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size == 0 &&
           (NameOf(fd, name) == 0 || ConfirmedNameOfMade(requested, fd, name)) && RecordPendingCreatedFile(name);
  }
  int error = 0;
  if (!made) error = fstat(fd, &status) == 0 ? CheckWritable(status, requested) : errno;
  if (error == 0 && beforeWriteInPlace) error = beforeWriteInPlace(made ? name : requested);
  if (error == 0) error = WriteInPlace(fd, bytes);
  if (error != 0 && made) RemoveIfStillItself(name, fd);
  ClearPendingCreatedFile();  // only now: a signal before it still finds the name
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && made) SyncDirectory(DirectoryOf(name));
  return error;
}

// The atomic replace of the file `name` (no link at its end), or the first save of a file
// there when `old` is null. Sets `inPlace`, and changes nothing, where the new file could
// not have what the old one has: the saver may not make a file in the directory, or may not
// give it the old one's owner and group.
int ReplaceAtomically(const std::string& name, const struct stat* old, std::string_view bytes, bool& inPlace) {
  const std::string directory = DirectoryOf(name);
  std::string temporary = Join(directory, "." + BaseNameOf(name) + ".XXXXXX");
  // A new file gets what any open there would give it (the umask, or the directory's default
  // access control list); the replacement of an old one is the saver's alone until it has
  // the old one's rights.
  int fd = MakePendingTemporaryFile(temporary, old ? 0600 : 0666);
  if (fd < 0) {
    if (old && (errno == EACCES || errno == EPERM)) inPlace = true;
    return inPlace ? 0 : errno;
  }
  auto fail = [&](int error) {
    if (fd >= 0) close(fd);
    unlink(temporary.c_str());
    ClearPendingTemporaryFile();  // only now: a signal before it still finds the name
    return error;
  };

  // The bytes first: a write clears set-id bits and file capabilities. Then the owner, whose
  // change clears them too; then the attributes; the mode last, so that it and the access
  // control list agree on the list's mask. The flush makes all of it durable at once.
  if (const int error = WriteWithinSizeLimit(fd, bytes)) return fail(error);
  if (old) {
    if (fchown(fd, old->st_uid, old->st_gid) != 0) {
      if (errno != EPERM && errno != EINVAL) return fail(errno);
      inPlace = true;  // only root gives a file away, and only a member gives it a group
      return fail(0);
    }
    if (const int error = CopyAttributes(name, fd)) return fail(error);
    if (fchmod(fd, old->st_mode & kPermissionBits) != 0) return fail(errno);
  }
  if (fsync(fd) != 0) return fail(errno);
  const int closed = close(fd);
  fd = -1;
  if (closed != 0) return fail(errno);
  if (beforeReplaceRename) {
    if (const int error = beforeReplaceRename(temporary)) return fail(error);
  }
  if (rename(temporary.c_str(), name.c_str()) != 0) return fail(errno);
  ClearPendingTemporaryFile();  // a signal before it removes a name that is gone: no harm
  SyncDirectory(directory);
  return 0;
}

// The save, with failures as errno values or kNotARegularFile. The file behind `requested` is
// found as the kernel follows links, its rules for protected links included: the name is
// opened, and where it is a link the name the kernel reached is read from the descriptor,
// never worked out from the links here. The atomic replace needs that name; where there is
// none (no /proc), or the replace could not keep what the file has, the file is written in
// place.
int ReplaceFileOrErrno(const std::string& requested, std::string_view bytes) {
  if (DriveFailureOf(requested)) return ENXIO;
  struct stat own {};
  const bool isLink = lstat(requested.c_str(), &own) == 0 && S_ISLNK(own.st_mode);
  const int found = open(requested.c_str(), O_PATH | O_CLOEXEC);
  if (found < 0) {
    if (errno != ENOENT) return errno;
    bool inPlace = false;
    return isLink ? SaveThroughLinkToNothing(requested, bytes) : ReplaceAtomically(requested, nullptr, bytes, inPlace);
  }
  struct stat old {};
  std::string name = requested;
  int error = fstat(found, &old) == 0 ? 0 : errno;
  const bool named = error == 0 && (!isLink || NameOf(found, name) == 0);
  close(found);
  if (error == 0) error = CheckWritable(old, requested);
  if (error != 0) return error;
  if (!named) return SaveInPlace(requested, true, bytes);
  if (DriveFailureOf(name)) return ENXIO;
  bool inPlace = false;
  error = ReplaceAtomically(name, &old, bytes, inPlace);
  return inPlace ? SaveInPlace(name, false, bytes) : error;
}

}  // namespace

std::optional<Failure> ReplaceFile(const std::string& path, std::string_view bytes) {
  const int error = ReplaceFileOrErrno(path, bytes);
  if (error == kNotARegularFile) return Failure::kBadFileMode;
  if (error != 0) return FailureFromErrno(error);
  return std::nullopt;
}

}  // namespace nuva
