/*
 * Runs DosErrorFromWin32 over a table of code, operation and expected number, one call for each
 * row. The rows don't depend on each other, so a new case needs only a new line. Codes whose
 * answer depends on the operation appear under several of them.
 */
#include "platform/win_host_error.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "platform/error.h"

namespace tallix {
namespace {

TEST(DosErrorFromWin32Test, Table) {
  // ERROR_DISK_FULL shows why a row needs the operation: it gives 101 for kWrite, kSync and
  // kCreate but 162 for kOpen. The kSync row also pins that a sync counts as a write.
  const struct {
    DWORD code;
    HostOp op;
    // Written as a plain number and not as a named DosError, so a row also catches a constant
    // whose value changed. For ERROR_CRC, 23 - 19 = 4 picks the fifth critical error, and 150 + 4
    // = 154.
    int number;
  } kCases[] = {
      {ERROR_SUCCESS, HostOp::kOpen, 0},
      {ERROR_FILE_NOT_FOUND, HostOp::kOpen, 2},
      {ERROR_PATH_NOT_FOUND, HostOp::kOpen, 3},
      {ERROR_INVALID_DRIVE, HostOp::kOpen, 3},
      {ERROR_INVALID_NAME, HostOp::kCreate, 3},
      {ERROR_FILENAME_EXCED_RANGE, HostOp::kOpen, 3},
      {ERROR_DIRECTORY, HostOp::kOpen, 3},
      {ERROR_BAD_NETPATH, HostOp::kOpen, 3},
      {ERROR_BAD_NET_NAME, HostOp::kOpen, 3},
      {ERROR_TOO_MANY_OPEN_FILES, HostOp::kOpen, 4},
      {ERROR_ACCESS_DENIED, HostOp::kOpen, 5},
      {ERROR_ACCESS_DENIED, HostOp::kRename, 5},
      {ERROR_SHARING_VIOLATION, HostOp::kOpen, 5},
      {ERROR_SHARING_VIOLATION, HostOp::kRename, 5},
      {ERROR_LOCK_VIOLATION, HostOp::kOpen, 5},
      {ERROR_LOCK_VIOLATION, HostOp::kRead, 5},
      {ERROR_LOCK_VIOLATION, HostOp::kLock, 33},
      {ERROR_FILE_EXISTS, HostOp::kCreate, 5},
      {ERROR_ALREADY_EXISTS, HostOp::kCreate, 5},
      {ERROR_DELETE_PENDING, HostOp::kOpen, 5},
      {681, HostOp::kOpen, 5},  // ERROR_STOPPED_ON_SYMLINK
      {ERROR_INVALID_HANDLE, HostOp::kRead, 6},
      {ERROR_NOT_ENOUGH_MEMORY, HostOp::kOpen, 8},
      {ERROR_OUTOFMEMORY, HostOp::kWrite, 8},
      {ERROR_HANDLE_DISK_FULL, HostOp::kWrite, 101},
      {ERROR_DISK_FULL, HostOp::kWrite, 101},
      {ERROR_DISK_FULL, HostOp::kSync, 101},
      {1295, HostOp::kWrite, 101},  // ERROR_DISK_QUOTA_EXCEEDED
      {ERROR_FILE_TOO_LARGE, HostOp::kWrite, 101},
      {ERROR_DISK_FULL, HostOp::kCreate, 101},
      {ERROR_HANDLE_DISK_FULL, HostOp::kRename, 101},
      {ERROR_DISK_FULL, HostOp::kOpen, 162},
      {ERROR_HANDLE_DISK_FULL, HostOp::kRemove, 162},
      // The critical errors of DOS: 150 + (code - 19).
      {ERROR_WRITE_PROTECT, HostOp::kCreate, 150},
      {ERROR_BAD_UNIT, HostOp::kOpen, 151},
      {ERROR_NOT_READY, HostOp::kOpen, 152},
      {ERROR_BAD_COMMAND, HostOp::kRead, 153},
      {ERROR_CRC, HostOp::kRead, 154},
      {ERROR_BAD_LENGTH, HostOp::kWrite, 155},
      {ERROR_SEEK, HostOp::kSeek, 156},
      {ERROR_NOT_DOS_DISK, HostOp::kOpen, 157},
      {ERROR_SECTOR_NOT_FOUND, HostOp::kRead, 158},
      {ERROR_OUT_OF_PAPER, HostOp::kWrite, 159},
      {ERROR_WRITE_FAULT, HostOp::kWrite, 160},
      {ERROR_READ_FAULT, HostOp::kRead, 161},
      {ERROR_GEN_FAILURE, HostOp::kClose, 162},
      // A drive or a share that went away.
      {ERROR_DEV_NOT_EXIST, HostOp::kOpen, 152},
      {ERROR_NETNAME_DELETED, HostOp::kRead, 152},
      {ERROR_UNEXP_NET_ERR, HostOp::kWrite, 152},
      {ERROR_NO_MEDIA_IN_DRIVE, HostOp::kOpen, 152},
      {ERROR_DEVICE_NOT_CONNECTED, HostOp::kOpen, 152},
      {ERROR_IO_DEVICE, HostOp::kRead, 161},
      {ERROR_IO_DEVICE, HostOp::kWrite, 160},
      {ERROR_IO_DEVICE, HostOp::kStat, 162},
      {ERROR_FILE_CORRUPT, HostOp::kRead, 161},
      // Numbers the run gives its own meaning never pass through.
      {100, HostOp::kRead, 162},  // ERROR_TOO_MANY_SEMAPHORES
      {101, HostOp::kWrite, 162},
      {ERROR_INVALID_PARAMETER, HostOp::kStat, 162},
      {ERROR_NEGATIVE_SEEK, HostOp::kSeek, 162},
      {ERROR_NOT_SUPPORTED, HostOp::kSync, 162},
  };
  // EXPECT_EQ doesn't end the test on a mismatch, so one run reports all the rows that fail.
  for (const auto& c : kCases) {
    // Every row fails at this same place, so the message has to carry the code and the operation
    // to tell which one it was. The operation is cast to int because a scoped enum has no stream
    // output of its own.
    EXPECT_EQ(DosErrorFromWin32(c.code, c.op).number(), c.number)
        << "code " << c.code << " op " << static_cast<int>(c.op);
  }
}

}  // namespace
}  // namespace tallix
