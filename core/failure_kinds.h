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

// Why the main program could not be started once its checks had passed: the run-time errors.
enum class StartFailure {
  kNotEnoughMemory,  // R6005
  kBadFormat,        // R6006
  kBadEnvironment,   // R6007 (the arguments or environment too large)
  kOther,            // no run-time error of its own
};

// The run-time error a failed start prints, between line ends; empty for kOther.
std::string_view StartFailureMessage(StartFailure failure);

// The message of the standard error report for a failure ("File not found").
std::string_view FailureMessage(Failure failure);

// The failure of a POSIX call that set `err` (an errno value).
Failure FailureFromErrno(int err);

}  // namespace nuva
