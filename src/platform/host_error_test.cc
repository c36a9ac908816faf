#include "platform/host_error.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/error.h"

namespace tallix {
namespace {

TEST(DosErrorFromErrnoTest, Table) {
  const struct {
    int err;
    HostCall call;
    int number;
  } kCases[] = {
      {0, HostCall::kOther, kOk},      {ENOENT, HostCall::kOpen, 2},
      {ENOTDIR, HostCall::kOpen, 3},   {ENAMETOOLONG, HostCall::kOpen, 3},
      {ELOOP, HostCall::kOpen, 3},     {EMFILE, HostCall::kOpen, 4},
      {ENFILE, HostCall::kOpen, 4},    {EACCES, HostCall::kOpen, 5},
      {EPERM, HostCall::kOpen, 5},     {EISDIR, HostCall::kOpen, 5},
      {ETXTBSY, HostCall::kOpen, 5},   {EBADF, HostCall::kRead, 6},
      {ENOSPC, HostCall::kWrite, 101}, {EDQUOT, HostCall::kWrite, 101},
      {EFBIG, HostCall::kWrite, 101},  {ENOSPC, HostCall::kOpen, 162},
      {EROFS, HostCall::kOpen, 150},   {ENXIO, HostCall::kOpen, 152},
      {ENODEV, HostCall::kOpen, 152},  {ENOMEDIUM, HostCall::kOpen, 152},
      {EIO, HostCall::kRead, 161},     {EIO, HostCall::kWrite, 160},
      {EIO, HostCall::kOther, 162},    {EIO, HostCall::kOpen, 162},
      {EINVAL, HostCall::kOther, 162}, {ENOMEM, HostCall::kRead, 162},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(DosErrorFromErrno(c.err, c.call), c.number)
        << "errno " << c.err << " call " << static_cast<int>(c.call);
  }
}

}  // namespace
}  // namespace tallix
