#include "platform/posix/pending_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>

namespace nuva {
namespace {

// A pending name, NUL-terminated. Written only while `pending` is 0 and the ending signals
// are held, so a handler never sees it half written. A longer name could not be created
// anyway (ENAMETOOLONG).
struct PendingName {
  char path[PATH_MAX];
  volatile std::sig_atomic_t pending;
};
PendingName temporaryFile{};
PendingName createdFile{};

// A fault in this bounded step is not held back: it would end the program unhandled.
constexpr int kFaults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

constexpr int kNameTries = 100;
constexpr char kNameLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::size_t kSuffixLength = 6;

void Remove(PendingName& name) {
  if (name.pending == 0) return;
  unlink(name.path);
  name.pending = 0;
}

bool Record(PendingName& name, const std::string& path) {
  name.pending = 0;
  if (path.size() >= sizeof name.path) return false;
  path.copy(name.path, path.size());
  name.path[path.size()] = '\0';
  name.pending = 1;
  return true;
}

// Six letters for a temporary name: from the system's random source, or from the clock
// where it has none; an open that finds the name taken tries the next.
void FillSuffix(char* suffix) {
  std::uint64_t bits = 0;
  if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    bits = static_cast<std::uint64_t>(now.tv_nsec) * 2654435761u ^ static_cast<std::uint64_t>(getpid());
  }
  for (std::size_t i = 0; i < kSuffixLength; ++i) {
    suffix[i] = kNameLetters[bits % (sizeof kNameLetters - 1)];
    bits /= sizeof kNameLetters - 1;
  }
}

}  // namespace

HeldEndingSignals::HeldEndingSignals() {
  sigset_t held;
  sigfillset(&held);
  for (const int fault : kFaults) sigdelset(&held, fault);
  pthread_sigmask(SIG_BLOCK, &held, &previous_);
}

HeldEndingSignals::~HeldEndingSignals() {
  const int savedErrno = errno;
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  errno = savedErrno;
}

void RemovePendingTemporaryFile() {
  const int savedErrno = errno;
  Remove(temporaryFile);
  Remove(createdFile);
  errno = savedErrno;
}

int MakePendingTemporaryFile(std::string& path, mode_t mode) {
  if (path.size() >= sizeof temporaryFile.path || !path.ends_with("XXXXXX")) {
    errno = path.size() >= sizeof temporaryFile.path ? ENAMETOOLONG : EINVAL;
    return -1;
  }
  const HeldEndingSignals held;
  temporaryFile.pending = 0;
  int fd = -1;
  for (int attempt = 0; attempt < kNameTries && fd < 0; ++attempt) {
    FillSuffix(path.data() + path.size() - kSuffixLength);
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd >= 0) Record(temporaryFile, path);
  return fd;
}

void ClearPendingTemporaryFile() { temporaryFile.pending = 0; }

bool RecordPendingCreatedFile(const std::string& name) { return Record(createdFile, name); }

void ClearPendingCreatedFile() { createdFile.pending = 0; }

}  // namespace nuva
