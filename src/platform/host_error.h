// How a host failure (an errno value) becomes a run's error number.
#ifndef TALLIX_PLATFORM_HOST_ERROR_H_
#define TALLIX_PLATFORM_HOST_ERROR_H_

namespace tallix {

// The kind of call that failed: a few errno values mean different things on
// a read, a write and elsewhere.
enum class HostCall { kOpen, kRead, kWrite, kOther };

// Maps errno `err` to an error number.  ENOENT gives 2 (file not found); the
// caller turns it into 3 when the directory itself is missing.
//
//   ENOENT 2; ENOTDIR, ENAMETOOLONG, ELOOP 3; EMFILE, ENFILE 4;
//   EACCES, EPERM, EISDIR, ETXTBSY 5; EBADF 6;
//   ENOSPC, EDQUOT, EFBIG 101 on a write; EROFS 150; ENXIO, ENODEV, ENOMEDIUM 152;
//   EIO 161 on a read, 160 on a write, 162 elsewhere; anything else 162.
int DosErrorFromErrno(int err, HostCall call);

}  // namespace tallix

#endif  // TALLIX_PLATFORM_HOST_ERROR_H_
