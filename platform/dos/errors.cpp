// Host errno values in DOS result codes: what each kind of call reports
// when the host refuses it; and what the codes mean.
#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/dos/errors.h"
#include "platform/dos/impl.h"

namespace dos {

uint16_t HostLookupError(int err) {
  switch (err) {
    case 0: return kOk;
    case ENOENT: return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG: return kPathNotFound;
    case EMFILE:
    case ENFILE: return kTooManyOpenFiles;
    case EROFS: return kWriteProtected;
    default: return kAccessDenied;  // EACCES, EPERM, EEXIST, EISDIR, ELOOP, ...
  }
}

uint16_t HostReadError(int err) {
  if (err == 0) return kOk;
  return kDiskReadError;
}

uint16_t HostSearchError(int err) {
  switch (err) {
    case 0: return kOk;
    case ENOENT:
    case ENOTDIR: return kPathNotFound;
    default: return kReadFault;  // EACCES, EIO, ...
  }
}

uint16_t HostWriteError(int err) {
  switch (err) {
    case 0: return kOk;
    case EROFS: return kWriteProtected;
    default: return kDiskWriteError;
  }
}

std::string ErrorText(uint16_t code) {
  switch (code) {
    case kFileNotFound: return "file not found";
    case kPathNotFound: return "path not found";
    case kTooManyOpenFiles: return "too many open files";
    case kAccessDenied: return "access denied";
    case kInvalidDrive: return "invalid drive";
    case kNotSameDevice: return "not the same device";
    case kDiskFull: return "disk full";
    case kDiskReadError: return "disk read error";
    case kDiskWriteError: return "disk write error";
    case kWriteProtected: return "write-protected disk";
    case kDriveNotReady: return "drive not ready";
    case kReadFault: return "read fault";
    default: return "DOS error " + std::to_string(code);
  }
}

}  // namespace dos
