#include "support/private_mounts.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace nuva::test {
namespace {

bool WriteProcFile(const char* path, const std::string& text) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return written;
}

}  // namespace

std::string EnterPrivateMounts() {
  if (geteuid() == 0) {
    if (unshare(CLONE_NEWNS) != 0) return std::string("skip: no mount namespace: ") + std::strerror(errno);
    // In a chroot the root may be no mount point: then the nearest one above the current
    // directory, under which the tests mount, is made private.
    if (MakePrivate("/")) return "";
    const auto here = std::filesystem::current_path();
    for (auto place = here; !place.empty(); place = place.parent_path()) {
      if (MakePrivate(place.string())) return "";
      if (place == place.root_path()) break;
    }
    return "skip: no mount point above " + here.string() + " can be made private";
  }
  // A mount namespace made with a user namespace takes the machine's shared mounts as slaves:
  // nothing mounted here goes back.
  const uid_t user = geteuid();
  const gid_t group = getegid();
  if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
    return std::string("skip: no user namespace for an unprivileged user: ") + std::strerror(errno);
  }
  if (!WriteProcFile("/proc/self/setgroups", "deny") ||
      !WriteProcFile("/proc/self/uid_map", std::to_string(user) + " " + std::to_string(user) + " 1") ||
      !WriteProcFile("/proc/self/gid_map", std::to_string(group) + " " + std::to_string(group) + " 1")) {
    return "skip: cannot map the user into its namespace";
  }
  return "";
}

bool MakePrivate(const std::string& path) {
  return mount(nullptr, path.c_str(), nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

std::string HideProc() {
  if (!MakePrivate("/proc")) return std::string("skip: /proc is no mount point here: ") + std::strerror(errno);
  if (mount("nuva-no-proc", "/proc", "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "size=4k") != 0) {
    return std::string("skip: cannot cover /proc: ") + std::strerror(errno);
  }
  return "";
}

std::string EnterPrivateRoot(const std::string& where) {
  mkdir(where.c_str(), 0755);
  // The namespace's mounts are private by now (EnterPrivateMounts); where a tmpfs cannot be
  // had, the test's own directory serves as well.
  mount("nuva-root", where.c_str(), "tmpfs", 0, "mode=755,size=1m");
  if (chroot(where.c_str()) != 0 || chdir("/") != 0) return std::string("skip: chroot: ") + std::strerror(errno);
  return "";
}

bool DropCapabilities() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
  return syscall(SYS_capset, &header, none) == 0;
}

}  // namespace nuva::test
