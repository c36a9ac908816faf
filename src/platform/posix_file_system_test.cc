#include "platform/posix_file_system.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>
#include <cerrno>
#include <climits>
#include <string>

#include "platform/error.h"
#include "testing/faulty_syscalls.h"
#include "testing/manual_interrupt.h"
#include "testing/temp_directory.h"

namespace tallix {
namespace {

class PosixFileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(dir_.ok() ? fs_.OpenDirectory(dir_.path()) : kPathNotFound, kOk);
  }

  std::string Path(const std::string& name) const { return dir_.Path(name); }
  std::string Read(const std::string& name) const { return dir_.Read(name); }
  bool Exists(const std::string& name) const {
    struct stat st;
    return lstat(Path(name).c_str(), &st) == 0;
  }
  mode_t ModeOf(const std::string& name) const {
    struct stat st;
    return lstat(Path(name).c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }
  DosError CreateAndClose(const std::string& name, const FileStamp* like = nullptr) {
    Handle handle;
    DosError number = fs_.Create(name, like, &handle);
    if (number == kOk) {
      EXPECT_EQ(fs_.Close(handle), kOk);
    }
    return number;
  }
  // A whole replacement of `name` with `bytes`.
  DosError Replace(const std::string& name, const std::string& bytes) {
    Handle handle;
    DosError number = fs_.CreateReplacement(name, &handle);
    if (number != kOk) return number;
    size_t done;
    EXPECT_EQ(fs_.Write(handle, bytes.data(), bytes.size(), &done), kOk);
    return fs_.CommitReplacement(handle);
  }

  TempDirectory dir_;
  NoInterrupt no_interrupt_;
  PosixFileSystem fs_{Syscalls::System(), no_interrupt_, /*lock_wait_ms=*/300};
};

// A link that points nowhere is refused like any other (the contract test
// holds the rest of the rule), and makes nothing where it points.
TEST_F(PosixFileSystemTest, ADanglingLinkMakesNothing) {
  ASSERT_EQ(symlink(Path("nothing").c_str(), Path("TOP.TMP").c_str()), 0);
  EXPECT_EQ(CreateAndClose("TOP.TMP"), kAccessDenied);
  EXPECT_FALSE(Exists("nothing"));
}

TEST_F(PosixFileSystemTest, PermissionsComeFromTheFileNamed) {
  dir_.Write("USERS.DAT", "users");
  dir_.Write("TOP.TMP", "old scratch");
  ASSERT_EQ(chmod(Path("TOP.TMP").c_str(), 0666), 0);
  for (mode_t mode : {0600, 0640, 0644}) {
    ASSERT_EQ(chmod(Path("USERS.DAT").c_str(), mode), 0);
    Handle users;
    ASSERT_EQ(fs_.OpenExisting("USERS.DAT", Links::kFollow, &users), kOk);
    FileStamp like;
    ASSERT_EQ(fs_.Stamp(users, &like), kOk);
    ASSERT_EQ(fs_.Close(users), kOk);
    ASSERT_EQ(CreateAndClose("TOP.TMP", &like), kOk);  // in place of the old one
    EXPECT_EQ(ModeOf("TOP.TMP"), mode);
    ASSERT_EQ(unlink(Path("TOP.TMP").c_str()), 0);
    ASSERT_EQ(CreateAndClose("TOP.TMP", &like), kOk);  // where there was none
    EXPECT_EQ(ModeOf("TOP.TMP"), mode);
  }
  // A replaced bulletin keeps its mode; a new one gets the ordinary one.
  dir_.Write("NMB-TLIX.ANS", "yesterday");
  ASSERT_EQ(chmod(Path("NMB-TLIX.ANS").c_str(), 0604), 0);
  ASSERT_EQ(Replace("NMB-TLIX.ANS", "today"), kOk);
  EXPECT_EQ(ModeOf("NMB-TLIX.ANS"), 0604u);
  ASSERT_EQ(unlink(Path("NMB-TLIX.ANS").c_str()), 0);
  mode_t mask = umask(027);
  ASSERT_EQ(Replace("NMB-TLIX.ANS", "today"), kOk);
  umask(mask);
  EXPECT_EQ(ModeOf("NMB-TLIX.ANS"), 0640u);
}

// A walk takes in no more than the longest path the host takes: the path
// and the targets of the links it follows, all told.  A longer way, at
// USERS.DAT or on the DATA path, is refused with words that name where.
TEST_F(PosixFileSystemTest, AWayLongerThanTheHostTakesIsRefused) {
  ASSERT_EQ(mkdir(Path("d").c_str(), 0755), 0);
  dir_.Write("real.dat", "users");
  std::string way;
  while (way.size() < 2100) way += "d/../";
  // Two links, each under the host's longest path, over it together.
  ASSERT_EQ(symlink((way + "l2").c_str(), Path("USERS.DAT").c_str()), 0);
  ASSERT_EQ(symlink((way + "real.dat").c_str(), Path("l2").c_str()), 0);
  ASSERT_EQ(symlink("real.dat", Path("SHORT.DAT").c_str()), 0);
  Handle handle;
  ASSERT_EQ(fs_.OpenExisting("SHORT.DAT", Links::kFollow, &handle), kOk);
  EXPECT_EQ(fs_.Close(handle), kOk);
  EXPECT_EQ(fs_.OpenExisting("USERS.DAT", Links::kFollow, &handle), kAccessDenied);
  EXPECT_EQ(fs_.Refusal(),
            dir_.path() + "/" + way + "l2 leads on through more than " +
                std::to_string(PATH_MAX) +
                " bytes of path and link targets together, more than this "
                "host takes in one path: tallix walks no longer way; point "
                "the link straight at the file, or give a shorter path");
  if (geteuid() != 0) return;  // only a run as root walks the DATA path itself
  std::string data = dir_.path();
  while (data.size() <= PATH_MAX) data += "/d/..";
  PosixFileSystem fs(Syscalls::System(), no_interrupt_);
  EXPECT_EQ(fs.OpenDirectory(data), kAccessDenied);
  const std::string words = data + " leads on through more than ";
  EXPECT_EQ(fs.Refusal().substr(0, words.size()), words);
}

// A file made from the user file's records, TOP.TMP as the period files and
// companions (a new replacement limited by the user file), gets its group,
// or, where the run may not give it that group, no group bits: a setgid
// directory's group or the run's own never reads what only USERS.DAT's may.
TEST_F(PosixFileSystemTest, AFileMadeFromTheUserFileHasItsGroupOrNoGroupBits) {
  struct NoChown : Syscalls {
    int Chown(int, uint32_t, uint32_t) override {
      errno = EPERM;
      return -1;
    }
  };
  const uint32_t group = 4243;  // the user file's group of its own
  struct Case {
    bool may_chown;
    uint32_t group;  // what the new files get; 0 for the run's own
    mode_t mode;
  } cases[] = {
      {true, group, 0640},  // a run that may: the user file's group and its bits
      {false, 0, 0600},     // one that may not: the run's own group, no group bits
  };
  dir_.Write("USERS.DAT", "users");
  ASSERT_EQ(chmod(Path("USERS.DAT").c_str(), 0640), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.may_chown ? "may chown" : "may not");
    if (c.may_chown && geteuid() != 0) continue;  // only root gives any group
    NoChown no_chown;
    PosixFileSystem fs(c.may_chown ? Syscalls::System() : no_chown, no_interrupt_);
    ASSERT_EQ(fs.OpenDirectory(dir_.path()), kOk);
    FileStamp like;
    like.mode = 0640;
    like.owner = static_cast<uint32_t>(geteuid());
    like.group = group;
    Handle handle;
    ASSERT_EQ(fs.Create("TOP.TMP", &like, &handle), kOk);
    ASSERT_EQ(fs.Close(handle), kOk);
    ASSERT_EQ(fs.CreateReplacement("TALLIX.PER", &handle), kOk);
    fs.LimitNewReplacement(handle, like);
    ASSERT_EQ(fs.CommitReplacement(handle), kOk);
    for (const char* name : {"TOP.TMP", "TALLIX.PER"}) {
      struct stat st;
      ASSERT_EQ(lstat(Path(name).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, c.mode) << name;
      EXPECT_EQ(st.st_gid, c.group != 0 ? c.group : getegid()) << name;
      ASSERT_EQ(unlink(Path(name).c_str()), 0);
    }
  }
}

// The lock is the kernel's lock of the directory, held by another open of
// it: no lock file; the wait looks again every 100 ms for its whole bound,
// and ends at an interruption.
TEST_F(PosixFileSystemTest, TheLockIsTheDirectorysOwn) {
  int other = open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(other, 0);
  ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);  // another run holds it
  FaultySyscalls sys;
  PosixFileSystem waiting(sys, no_interrupt_, /*lock_wait_ms=*/300);
  ASSERT_EQ(waiting.OpenDirectory(dir_.path() + "/"), kOk);
  int pauses = sys.pauses();
  EXPECT_EQ(waiting.LockDirectory(false), kLockViolation);
  EXPECT_EQ(sys.pauses(), pauses);
  EXPECT_EQ(waiting.LockDirectory(true), kLockViolation);
  EXPECT_EQ(sys.pauses(), pauses + 3);  // polled for the whole wait
  ASSERT_EQ(close(other), 0);           // the other run ends
  EXPECT_EQ(waiting.LockDirectory(false), kOk);
  EXPECT_EQ(dir_.Names(), std::vector<std::string>{});  // no lock file

  ManualInterrupt interrupt;
  PosixFileSystem interrupted(Syscalls::System(), interrupt, 60000);
  ASSERT_EQ(interrupted.OpenDirectory(dir_.path()), kOk);
  interrupt.Set(true);
  EXPECT_EQ(interrupted.LockDirectory(true), kInterrupted);
}

TEST_F(PosixFileSystemTest, SystemCallFaults) {
  FaultySyscalls sys;
  ManualInterrupt interrupt;
  PosixFileSystem fs(sys, interrupt);
  ASSERT_EQ(fs.OpenDirectory(dir_.path()), kOk);
  dir_.Write("F", std::string(1000, 'r'));
  Handle handle;
  ASSERT_EQ(fs.OpenExisting("F", Links::kFollow, &handle), kOk);
  char buffer[1000];
  size_t done;
  auto next = [&] { return sys.faults().calls() + 1; };

  sys.faults().Fail(next(), EINTR);  // retried, and short pieces are joined
  sys.faults().Short(next() + 1, 700);
  sys.faults().Short(next() + 2, 400);
  EXPECT_EQ(fs.Read(handle, buffer, 1000, &done), kOk);
  EXPECT_EQ(done, 1000u);

  ASSERT_EQ(fs.Seek(handle, 0), kOk);
  sys.faults().Fail(next(), EIO);
  EXPECT_EQ(fs.Read(handle, buffer, 1000, &done), kReadFault);

  ASSERT_EQ(fs.Seek(handle, 0), kOk);
  interrupt.Set(true);
  sys.faults().Fail(next(), EINTR);
  EXPECT_EQ(fs.Read(handle, buffer, 1000, &done), kInterrupted);
  interrupt.Set(false);
  ASSERT_EQ(fs.Close(handle), kOk);

  ASSERT_EQ(fs.Create("G", nullptr, &handle), kOk);
  sys.faults().Short(next(), 600);  // part stored, then the disk is full
  sys.faults().Fail(next() + 1, ENOSPC);
  EXPECT_EQ(fs.Write(handle, buffer, 1000, &done), kWriteShort);
  EXPECT_EQ(done, 400u);
  sys.faults().Fail(next(), EIO);
  EXPECT_EQ(fs.Write(handle, buffer, 10, &done), kWriteFault);

  sys.faults().Fail(next(), EIO);
  uint64_t size;
  EXPECT_EQ(fs.Size(handle, &size), kGeneralFailure);
  ASSERT_EQ(fs.Close(handle), kOk);
}

// A gathered write is one writev; one cut short, even inside a piece, goes
// on from the byte where it stopped, and a failure stores nothing more.
TEST_F(PosixFileSystemTest, GatheredWritesGoOnWhereACallStopped) {
  FaultySyscalls sys;
  NoInterrupt none;
  PosixFileSystem fs(sys, none);
  ASSERT_EQ(fs.OpenDirectory(dir_.path()), kOk);
  Handle handle;
  ASSERT_EQ(fs.Create("G", nullptr, &handle), kOk);
  const std::string one(300, '1'), two(500, '2'), three(200, '3');
  const Piece pieces[] = {
      {one.data(), one.size()}, {two.data(), two.size()}, {three.data(), three.size()}};
  auto next = [&] { return sys.faults().calls() + 1; };
  uint64_t first = next();
  sys.faults().Fail(first, EINTR);     // tried again
  sys.faults().Short(first + 1, 850);  // 150 bytes: inside the first piece
  sys.faults().Short(first + 2, 450);  // 400 more: to inside the second
  size_t done = 0;
  EXPECT_EQ(fs.WriteGathered(handle, pieces, 3, &done), kOk);
  EXPECT_EQ(done, 1000u);
  EXPECT_EQ(sys.faults().calls(), first + 3);  // the rest in one call
  sys.faults().Short(next(), 999);
  sys.faults().Fail(next() + 1, ENOSPC);
  EXPECT_EQ(fs.WriteGathered(handle, pieces, 3, &done), kWriteShort);
  EXPECT_EQ(done, 1u);
  ASSERT_EQ(fs.Close(handle), kOk);
  EXPECT_EQ(Read("G"), one + two + three + "1");
}

// Every system call of a replacement failed in turn: the old file stays and
// nothing is left behind.
TEST_F(PosixFileSystemTest, AFailedReplacementLeavesTheOldFile) {
  dir_.Write("NMB-TLIX.ANS", "yesterday");
  FaultySyscalls counting;
  uint64_t opening = 0;  // the calls that open the directory
  {
    PosixFileSystem fs(counting, no_interrupt_);
    ASSERT_EQ(fs.OpenDirectory(dir_.path()), kOk);
    opening = counting.faults().calls();
    Handle handle;
    ASSERT_EQ(fs.CreateReplacement("NMB-TLIX.ANS", &handle), kOk);
    size_t done;
    ASSERT_EQ(fs.Write(handle, "today", 5, &done), kOk);
    ASSERT_EQ(fs.CommitReplacement(handle), kOk);
  }
  ASSERT_EQ(Read("NMB-TLIX.ANS"), "today");
  uint64_t rename = 0;
  for (uint64_t call = 1; call <= counting.faults().calls(); ++call)
    if (counting.faults().log()[call - 1].op == HostOp::kRename) rename = call;
  ASSERT_NE(rename, 0u);
  for (uint64_t call = 1; call <= counting.faults().calls(); ++call) {
    HostOp op = counting.faults().log()[call - 1].op;
    if (op == HostOp::kChown) continue;  // the owner only where the run may
    // A run as root walks the path: the descriptors of its looks on the way
    // are closed as it goes, and a close that fails loses nothing.
    if (op == HostOp::kClose && call <= opening) continue;
    SCOPED_TRACE(::testing::Message() << "call " << call << " op " << int(op));
    dir_.Write("NMB-TLIX.ANS", "yesterday");
    FaultySyscalls sys;
    sys.faults().Fail(call, EIO);
    PosixFileSystem fs(sys, no_interrupt_);
    Handle handle;
    DosError number = fs.OpenDirectory(dir_.path());
    if (number == kOk) number = fs.CreateReplacement("NMB-TLIX.ANS", &handle);
    if (number == kOk) {
      size_t done;
      number = fs.Write(handle, "today", 5, &done);
      if (number == kOk) {
        number = fs.CommitReplacement(handle);
      } else {
        fs.DiscardReplacement(handle);
      }
    }
    // Only the flush of the directory comes after the new file stands, and
    // it fails nothing.
    bool after_rename = call > rename;
    EXPECT_EQ(number == kOk, after_rename);
    EXPECT_EQ(Read("NMB-TLIX.ANS"), after_rename ? "today" : "yesterday");
    EXPECT_EQ(dir_.Names(), std::vector<std::string>{"NMB-TLIX.ANS"});
  }
}

}  // namespace
}  // namespace tallix
