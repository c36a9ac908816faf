// How a Win32 failure becomes a run's error number (Windows only).
//
// The Win32 error codes below 32 are the DOS numbers themselves, so most
// pass through: 2, 3, 4, 5 and 6 as they are, and the device failures 19 to
// 31 (ERROR_WRITE_PROTECT ... ERROR_GEN_FAILURE) as 150 + (code - 19), the
// numbers DOS gives a failed critical operation.  The rest:
//
//   ERROR_INVALID_DRIVE, ERROR_INVALID_NAME, ERROR_BAD_PATHNAME,
//   ERROR_FILENAME_EXCED_RANGE, ERROR_DIRECTORY, ERROR_BAD_NETPATH,
//   ERROR_BAD_NET_NAME, ERROR_CANT_RESOLVE_FILENAME 3;
//   ERROR_NOT_ENOUGH_MEMORY, ERROR_OUTOFMEMORY, ERROR_NO_SYSTEM_RESOURCES 8;
//   ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION, ERROR_FILE_EXISTS,
//   ERROR_ALREADY_EXISTS, ERROR_DELETE_PENDING, ERROR_CANT_ACCESS_FILE,
//   ERROR_STOPPED_ON_SYMLINK 5 (ERROR_LOCK_VIOLATION is 33 on a lock);
//   ERROR_HANDLE_DISK_FULL, ERROR_DISK_FULL, ERROR_DISK_QUOTA_EXCEEDED,
//   ERROR_FILE_TOO_LARGE 101 on a write, a create or a rename, 162 elsewhere;
//   ERROR_NOT_READY, ERROR_DEV_NOT_EXIST, ERROR_NETNAME_DELETED,
//   ERROR_UNEXP_NET_ERR, ERROR_NO_MEDIA_IN_DRIVE, ERROR_DEVICE_NOT_CONNECTED,
//   ERROR_NETWORK_UNREACHABLE, ERROR_UNRECOGNIZED_VOLUME 152;
//   ERROR_IO_DEVICE, ERROR_FILE_CORRUPT, ERROR_DISK_CORRUPT 161 on a read,
//   160 on a write, 162 elsewhere; anything else 162.
#ifndef TALLIX_PLATFORM_WIN_HOST_ERROR_H_
#define TALLIX_PLATFORM_WIN_HOST_ERROR_H_

#include <cstdint>

#include "platform/error.h"
#include "platform/host_error.h"

namespace tallix {

// `code` is the DWORD of GetLastError() after a failed `op`.
DosError DosErrorFromWin32(uint32_t code, HostOp op);

}  // namespace tallix

#endif  // TALLIX_PLATFORM_WIN_HOST_ERROR_H_
