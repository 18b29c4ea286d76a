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
