// The host operations, and how a host failure becomes a run's error number.
//
// HostOp names every kind of call that the host layers make and that a test
// can fail; a failure's number depends on its kind, since a few host errors
// mean different things on a read, a write and elsewhere.
#ifndef TALLIX_PLATFORM_HOST_ERROR_H_
#define TALLIX_PLATFORM_HOST_ERROR_H_

#include <cstdint>

#include "platform/error.h"

namespace tallix {

enum class HostOp : uint8_t {
  kOpen,    // open a file or a directory
  kCreate,  // create a file anew
  kRead,    // read bytes
  kWrite,   // write bytes
  kSync,    // flush a file or directory to the disk
  kSeek,    // set the position
  kStat,    // size, identity or kind of a file
  kChmod,   // set permissions
  kChown,   // set owner and group
  kRename,  // put a file in place of another
  kRemove,  // remove a name
  kList,    // read a directory
  kLock,    // take the directory's lock
  kClose,   // close a handle
  kPause,   // wait a moment (for the lock)
  kSwitch,  // take the rights of the directory's owner (a run as root)
};

// The kind of a HostOp as the error mapping sees it.
enum class FailureKind { kOpen, kRead, kWrite, kOther };
FailureKind KindOf(HostOp op);

// Maps errno `err` of a failed `op` to an error number.  ENOENT gives 2
// (file not found); the caller turns it into 3 when the directory itself is
// missing.
//
//   ENOENT 2; ENOTDIR, ENAMETOOLONG, ELOOP 3; EMFILE, ENFILE 4;
//   EACCES, EPERM, EISDIR, ETXTBSY 5;
//   EBADF 6; ENOSPC, EDQUOT 101 on a write, a create or a rename (a full
//   disk, inode table or directory), EFBIG 101 on a write; EROFS 150;
//   ENXIO, ENODEV, ENOMEDIUM 152; EIO 161 on a read, 160 on a write,
//   162 elsewhere; EWOULDBLOCK on a lock 33; anything else 162.
DosError DosErrorFromErrno(int err, HostOp op);

}  // namespace tallix

#endif  // TALLIX_PLATFORM_HOST_ERROR_H_
