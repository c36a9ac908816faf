#include "platform/host_error.h"

#include <cerrno>

#include "platform/error.h"

namespace tallix {

int DosErrorFromErrno(int err, HostCall call) {
  switch (err) {
    case 0:
      return kOk;
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
      return kAccessDenied;
    case EBADF:
      return kInvalidHandle;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return call == HostCall::kWrite ? kWriteShort : kGeneralFailure;
    case EROFS:
      return kWriteProtected;
    case ENXIO:
    case ENODEV:
#ifdef ENOMEDIUM
    case ENOMEDIUM:
#endif
      return kDriveNotReady;
    case EIO:
      if (call == HostCall::kRead) return kReadFault;
      if (call == HostCall::kWrite) return kWriteFault;
      return kGeneralFailure;
    default:
      return kGeneralFailure;
  }
}

}  // namespace tallix
