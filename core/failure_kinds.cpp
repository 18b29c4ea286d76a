#include "core/failure_kinds.h"

#include <cerrno>

namespace nuva {

std::string_view FailureMessage(Failure failure) {
  switch (failure) {
    case Failure::kFileNotFound: return "File not found";
    case Failure::kDiskNotReady: return "Disk not ready";
    case Failure::kPermissionDenied: return "Permission denied";
    case Failure::kAccessError: return "Path/File access error";
    case Failure::kTooManyFiles: return "Too many files";
    case Failure::kInputPastEnd: return "Input past end of file";
    case Failure::kOverflow: return "Overflow";
    case Failure::kDiskFull: return "Disk full";
    case Failure::kDiskMediaError: return "Disk-media error";
    case Failure::kDeviceIoError: return "Device I/O error";
    case Failure::kBadFileMode: return "Bad file mode";
  }
  return "Device I/O error";
}

std::string_view StartFailureMessage(StartFailure failure) {
  switch (failure) {
    case StartFailure::kNotEnoughMemory: return "\r\nrun-time error R6005\r\n- not enough memory on exec\r\n";
    case StartFailure::kBadFormat: return "\r\nrun-time error R6006\r\n- bad format on exec\r\n";
    case StartFailure::kBadEnvironment: return "\r\nrun-time error R6007\r\n- bad environment on exec\r\n";
    case StartFailure::kOther: break;
  }
  return "";
}

Failure FailureFromErrno(int err) {
  switch (err) {
    case ENOENT: return Failure::kFileNotFound;
    case EACCES:
    case EPERM:
    case EISDIR: return Failure::kAccessError;
    case EROFS: return Failure::kPermissionDenied;
    case EMFILE:
    case ENFILE: return Failure::kTooManyFiles;
    case ENOSPC:
    case EFBIG:  // a file-size limit: the file cannot be written completely
#ifdef EDQUOT
    case EDQUOT:
#endif
      return Failure::kDiskFull;
    case ENXIO:
    case ENODEV:
#ifdef ENOMEDIUM
    case ENOMEDIUM:
#endif
      return Failure::kDiskNotReady;
    default: return Failure::kDeviceIoError;
  }
}

}  // namespace nuva
