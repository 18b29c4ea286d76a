// The failure kinds of the file steps and the program start, with the message the
// standard error report gives for each, and what a system error number means.
#pragma once

#include <string_view>

namespace nuva {

enum class Failure {
  kFileNotFound,
  kDiskNotReady,
  kPermissionDenied,
  kAccessError,
  kTooManyFiles,
  kInputPastEnd,
  kOverflow,
  kDiskFull,
  kDiskMediaError,
  kDeviceIoError,
  kBadFileMode,
};

// The message of the standard error report for a failure ("File not found").
std::string_view FailureMessage(Failure failure);

// The failure of a POSIX call that set `err` (an errno value).
Failure FailureFromErrno(int err);

}  // namespace nuva
