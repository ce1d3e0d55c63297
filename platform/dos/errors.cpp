// Host errno values in DOS result codes: what each kind of call reports
// when the host refuses it.
#include <cerrno>
#include <cstdint>

#include "platform/dos/dos.h"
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

}  // namespace dos
