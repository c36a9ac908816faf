/*
 * Runs pairs of errno and operation through DosErrorFromErrno and compares the plain numbers.
 * Where the mapping depends on the operation, one errno appears with several: ENOSPC must give 101
 * on a write, a sync, a create and a rename, but 162 on an open.
 */
#include "platform/host_error.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/error.h"

namespace tallix {
namespace {

TEST(DosErrorFromErrnoTest, Table) {
  const struct {
    int err;
    HostOp op;
    // A bare integer instead of a named constant, so that a constant whose value changed would
    // fail here too.
    int number;
  } kCases[] = {
      {0, HostOp::kSeek, 0},
      {ENOENT, HostOp::kOpen, 2},
      {ENOTDIR, HostOp::kOpen, 3},
      {ENAMETOOLONG, HostOp::kOpen, 3},
      {ELOOP, HostOp::kOpen, 3},
      {EMFILE, HostOp::kCreate, 4},
      {ENFILE, HostOp::kOpen, 4},
      {EACCES, HostOp::kOpen, 5},
      {EPERM, HostOp::kOpen, 5},
      {EISDIR, HostOp::kOpen, 5},
      {ETXTBSY, HostOp::kOpen, 5},
      {EBADF, HostOp::kRead, 6},
      {ENOSPC, HostOp::kWrite, 101},
      {EDQUOT, HostOp::kWrite, 101},
      {EFBIG, HostOp::kWrite, 101},
      {ENOSPC, HostOp::kOpen, 162},
      {EROFS, HostOp::kOpen, 150},
      {ENXIO, HostOp::kOpen, 152},
      {ENODEV, HostOp::kOpen, 152},
      {ENOMEDIUM, HostOp::kOpen, 152},
      {EIO, HostOp::kRead, 161},
      {EIO, HostOp::kWrite, 160},
      {EIO, HostOp::kSeek, 162},
      {EIO, HostOp::kOpen, 162},
      {EINVAL, HostOp::kSeek, 162},
      {ENOMEM, HostOp::kRead, 162},
      {ENOSPC, HostOp::kSync, 101},
      {EIO, HostOp::kSync, 160},
      {EIO, HostOp::kRename, 162},
      {EWOULDBLOCK, HostOp::kLock, 33},
      {EWOULDBLOCK, HostOp::kRead, 162},
      {ENOSPC, HostOp::kCreate, 101},
      {EDQUOT, HostOp::kCreate, 101},
      {ENOSPC, HostOp::kRename, 101},
      {EDQUOT, HostOp::kRename, 101},
      {EFBIG, HostOp::kRename, 162},
      {EPERM, HostOp::kSwitch, 5},
      {EAGAIN, HostOp::kSwitch, 162},
  };
  for (const auto& c : kCases) {
    // The cast is needed for the message, as a scoped enum has no stream output of its own.
    EXPECT_EQ(DosErrorFromErrno(c.err, c.op).number(), c.number)
        << "errno " << c.err << " op " << static_cast<int>(c.op);
  }
}

}  // namespace
}  // namespace tallix
