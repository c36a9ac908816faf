/*
 * Maps a Win32 error code, together with the operation that met it, to one DOS error. The switch
 * settles codes with a fixed answer first, then those whose answer turns on the operation or its
 * FailureKind. Codes it doesn't name reach the default branch, which looks 19 to 31 up in a table
 * by position and gives kGeneralFailure for the rest. Nothing is kept between calls.
 */
#include "platform/win_host_error.h"

#include <windows.h>

#include "platform/error.h"

namespace tallix {
namespace {

// Not in every SDK's headers.
constexpr uint32_t kStoppedOnSymlink = 681;    // ERROR_STOPPED_ON_SYMLINK
constexpr uint32_t kDiskQuotaExceeded = 1295;  // ERROR_DISK_QUOTA_EXCEEDED

// The critical errors of DOS, in their order: the numbers of the Win32 codes
// ERROR_WRITE_PROTECT (19) to ERROR_GEN_FAILURE (31).
constexpr DosError kCriticalErrors[] = {
    kWriteProtected,   kUnknownUnit, kDriveNotReady,  kUnknownCommand, kDataError,
    kBadRequestLength, kSeekError,   kUnknownMedium,  kSectorNotFound, kOutOfPaper,
    kWriteFault,       kReadFault,   kGeneralFailure,
};
// This holds the table at 31 - 19 + 1 = 13 entries, but two entries swapped would still pass, so
// keep them in code order.
static_assert(sizeof kCriticalErrors / sizeof kCriticalErrors[0] ==
                  ERROR_GEN_FAILURE - ERROR_WRITE_PROTECT + 1,
              "one number for each critical error");

}  // namespace

DosError DosErrorFromWin32(uint32_t code, HostOp op) {
  FailureKind kind = KindOf(op);
  switch (code) {
    case ERROR_SUCCESS:
      return kOk;
    case ERROR_FILE_NOT_FOUND:
      return kFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_CANT_RESOLVE_FILENAME:
      return kPathNotFound;
    case ERROR_TOO_MANY_OPEN_FILES:
      return kTooManyOpenFiles;
    case ERROR_LOCK_VIOLATION:
      // Only a lock call reports the lock itself; a read or an open that runs into a locked range
      // is told access denied.
      if (op == HostOp::kLock) return kLockViolation;
      return kAccessDenied;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:  // another program holds the file, as under SHARE
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
    case ERROR_DELETE_PENDING:
    case ERROR_CANT_ACCESS_FILE:
    case kStoppedOnSymlink:
      return kAccessDenied;
    case ERROR_INVALID_HANDLE:
      return kInvalidHandle;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_NO_SYSTEM_RESOURCES:
      return kNotEnoughMemory;
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
    case kDiskQuotaExceeded:
    case ERROR_FILE_TOO_LARGE:
      // A full directory or disk refuses a new name as it refuses bytes.
      if (kind == FailureKind::kWrite || op == HostOp::kCreate || op == HostOp::kRename)
        return kWriteShort;
      return kGeneralFailure;
    case ERROR_NOT_READY:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_NETNAME_DELETED:
    case ERROR_UNEXP_NET_ERR:
    case ERROR_NO_MEDIA_IN_DRIVE:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_NETWORK_UNREACHABLE:
    case ERROR_UNRECOGNIZED_VOLUME:
      return kDriveNotReady;
    case ERROR_IO_DEVICE:
    case ERROR_FILE_CORRUPT:
    case ERROR_DISK_CORRUPT:
      if (kind == FailureKind::kRead) return kReadFault;
      if (kind == FailureKind::kWrite) return kWriteFault;
      return kGeneralFailure;
    default:
      // The range check keeps the index inside the table: ERROR_CRC (23) takes entry 4,
      // kDataError, while 18 lies below it and falls through.
      if (code >= ERROR_WRITE_PROTECT && code <= ERROR_GEN_FAILURE)
        return kCriticalErrors[code - ERROR_WRITE_PROTECT];
      // A code such as 100 must not go out as it is, because the run gives that number another
      // meaning.
      return kGeneralFailure;
  }
}

}  // namespace tallix
