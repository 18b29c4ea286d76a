#include "platform/posix/pending_file.h"

#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace nuva {
namespace {

// The pending file's name, NUL-terminated. Written only while `pending` is 0 and the ending
// signals are held, so a handler never sees it half written. A longer name could not be
// created anyway (ENAMETOOLONG).
char pendingPath[PATH_MAX];
volatile std::sig_atomic_t pending = 0;

// A fault in this bounded step is not held back: it would end the program unhandled.
constexpr int kFaults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

}  // namespace

void RemovePendingTemporaryFile() {
  if (pending == 0) return;
  const int savedErrno = errno;
  unlink(pendingPath);
  pending = 0;
  errno = savedErrno;
}

int MakePendingTemporaryFile(std::string& path) {
  if (path.size() >= sizeof pendingPath) {
    errno = ENAMETOOLONG;
    return -1;
  }
  sigset_t held;
  sigset_t previous;
  sigfillset(&held);
  for (const int fault : kFaults) sigdelset(&held, fault);
  pthread_sigmask(SIG_BLOCK, &held, &previous);
  pending = 0;
  path.copy(pendingPath, path.size());
  pendingPath[path.size()] = '\0';
  const int fd = mkstemp(pendingPath);
  const int error = errno;
  if (fd >= 0) {
    path = pendingPath;
    pending = 1;
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = error;
  return fd;
}

void ClearPendingTemporaryFile() { pending = 0; }

}  // namespace nuva
