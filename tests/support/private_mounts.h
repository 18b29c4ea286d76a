// Mounts a test makes for itself alone: a private mount namespace for the calling process
// (call these in a child, InChild), so that nothing a test mounts or makes at its root is
// seen by the machine or by other tests, and everything goes with the child.
#pragma once

#include <string>

namespace nuva::test {

// Enters a mount namespace of its own, its mounts private: as root a plain one (where the
// root is no mount point, as in a chroot, from the nearest mount point above the current
// directory); otherwise inside a user namespace of its own, where the user keeps its own ids
// and, until DropCapabilities, the rights to mount. Returns "" or "skip: why".
std::string EnterPrivateMounts();

// Makes the mount at `path` and those below it private, so that mounts made there in this
// namespace are seen nowhere else. False where `path` is no mount point (the root of a chroot
// may not be one).
bool MakePrivate(const std::string& path);

// Covers /proc with an empty tmpfs: the system's record of open files is gone, as in a
// minimal container. Returns "" or "skip: why".
std::string HideProc();

// Enters a new root of the test's own at `where` (made if missing), after EnterPrivateMounts:
// a tmpfs in this namespace, or where none can be mounted the directory itself, which is the
// test's. Either way what is made at "/" (/a, /b) is made there and nowhere else.
// "" or "skip: why".
std::string EnterPrivateRoot(const std::string& where);

// Gives up every capability of this process: what a user namespace gave, or root's.
bool DropCapabilities();

}  // namespace nuva::test
