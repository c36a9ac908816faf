/*
 * Turns the errno of a failed host call into the run's error number. The operation is first folded
 * into a coarse kind; the switch over errno then asks for that kind, or for the operation itself,
 * only where one errno means different things, as EIO does on a read and on a write.
 */
#include "platform/host_error.h"

#include <cerrno>

#include "platform/error.h"

namespace tallix {

FailureKind KindOf(HostOp op) {
  switch (op) {
    case HostOp::kOpen:
    case HostOp::kCreate:
      return FailureKind::kOpen;
    case HostOp::kRead:
      return FailureKind::kRead;
    case HostOp::kWrite:
    // A sync counts as a write because the host may report a delayed write's failure only then:
    // ENOSPC on kSync gives kWriteShort.
    case HostOp::kSync:
      return FailureKind::kWrite;
    default:
      return FailureKind::kOther;
  }
}

DosError DosErrorFromErrno(int err, HostOp op) {
  FailureKind kind = KindOf(op);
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
#ifdef EDQUOT
    case EDQUOT:
#endif
      // No room for the bytes, or for a new entry: the disk is full either way.
      return kind == FailureKind::kWrite || op == HostOp::kCreate || op == HostOp::kRename
                 ? kWriteShort
                 : kGeneralFailure;
    case EFBIG:
      return kind == FailureKind::kWrite ? kWriteShort : kGeneralFailure;
    case EROFS:
      return kWriteProtected;
    case ENXIO:
    case ENODEV:
#ifdef ENOMEDIUM
    case ENOMEDIUM:
#endif
      return kDriveNotReady;
    case EIO:
      if (kind == FailureKind::kRead) return kReadFault;
      if (kind == FailureKind::kWrite) return kWriteFault;
      return kGeneralFailure;
    // On Linux EAGAIN has this same value, so a separate case for it would not compile there.
    case EWOULDBLOCK:
      return op == HostOp::kLock ? kLockViolation : kGeneralFailure;
    default:
      return kGeneralFailure;
  }
}

}  // namespace tallix
