#include "platform/posix_file_system.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>
#include <cerrno>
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
    ASSERT_TRUE(dir_.ok());
    ASSERT_EQ(fs_.OpenDirectory(dir_.path()), kOk);
  }

  std::string Path(const std::string& name) const { return dir_.Path(name); }
  void Write(const std::string& name, const std::string& bytes) const {
    dir_.Write(name, bytes);
  }
  std::string Read(const std::string& name) const { return dir_.Read(name); }
  bool Exists(const std::string& name) const {
    struct stat st;
    return lstat(Path(name).c_str(), &st) == 0;
  }
  mode_t ModeOf(const std::string& name) const {
    struct stat st;
    return lstat(Path(name).c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }
  // Opens, reads everything, closes; the error number of the open.
  DosError OpenAndRead(const std::string& name, Links links, std::string* bytes) {
    Handle handle;
    DosError number = fs_.OpenExisting(name, links, &handle);
    if (number != kOk) return number;
    char buffer[64];
    size_t done;
    EXPECT_EQ(fs_.Read(handle, buffer, sizeof buffer, &done), kOk);
    bytes->assign(buffer, done);
    EXPECT_EQ(fs_.Close(handle), kOk);
    return kOk;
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
  PosixFileSystem fs_{Syscalls::Host(), no_interrupt_, /*lock_wait_ms=*/300};
};

TEST_F(PosixFileSystemTest, NamesOfAnyCase) {
  Write("users.dat", "lower");
  std::string bytes;
  EXPECT_EQ(OpenAndRead("USERS.DAT", Links::kFollow, &bytes), kOk);
  EXPECT_EQ(bytes, "lower");
  Write("USERS.DAT", "exact");  // the exact name wins when both exist
  EXPECT_EQ(OpenAndRead("USERS.DAT", Links::kFollow, &bytes), kOk);
  EXPECT_EQ(bytes, "exact");
  // Of two other-case names the smaller wins, whatever the directory order.
  Write("Top.tmp", "upper first");
  Write("top.tmp", "old scratch");
  EXPECT_EQ(OpenAndRead("TOP.TMP", Links::kRefuse, &bytes), kOk);
  EXPECT_EQ(bytes, "upper first");

  ASSERT_EQ(CreateAndClose("TOP.TMP"), kOk);  // made anew as Top.tmp
  EXPECT_EQ(Read("Top.tmp"), "");
  EXPECT_EQ(Read("top.tmp"), "old scratch");
  EXPECT_FALSE(Exists("TOP.TMP"));
  ASSERT_EQ(CreateAndClose("NMB-TLIX.ANS"), kOk);  // new: the upper-case name
  EXPECT_TRUE(Exists("NMB-TLIX.ANS"));

  // A replacement keeps the case of the entry it replaces.
  Write("nmb-tlix.ans", "yesterday");
  ASSERT_EQ(unlink(Path("NMB-TLIX.ANS").c_str()), 0);
  ASSERT_EQ(Replace("NMB-TLIX.ANS", "today"), kOk);
  EXPECT_EQ(Read("nmb-tlix.ans"), "today");
  EXPECT_FALSE(Exists("NMB-TLIX.ANS"));
}

TEST_F(PosixFileSystemTest, ReadOnlyFilesAreRefusedAndKept) {
  Write("USERS.DAT", "keep me");
  ASSERT_EQ(chmod(Path("USERS.DAT").c_str(), 0444), 0);
  Handle handle;
  EXPECT_EQ(fs_.OpenExisting("USERS.DAT", Links::kFollow, &handle), kAccessDenied);
  EXPECT_EQ(fs_.Create("USERS.DAT", nullptr, &handle), kAccessDenied);
  EXPECT_EQ(fs_.CreateReplacement("USERS.DAT", &handle), kAccessDenied);
  EXPECT_EQ(Read("USERS.DAT"), "keep me");
}

TEST_F(PosixFileSystemTest, OnlyRegularFilesOpen) {
  ASSERT_EQ(mkdir(Path("USERS.DAT").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo(Path("TOP.TMP").c_str(), 0644), 0);
  Handle handle;
  EXPECT_EQ(fs_.OpenExisting("USERS.DAT", Links::kFollow, &handle),
            kFileNotFound);  // a directory
  EXPECT_EQ(fs_.OpenExisting("TOP.TMP", Links::kFollow, &handle),
            kFileNotFound);  // a FIFO: no hang
  EXPECT_EQ(fs_.Create("USERS.DAT", nullptr, &handle), kAccessDenied);
  EXPECT_EQ(fs_.Create("TOP.TMP", nullptr, &handle), kAccessDenied);
  EXPECT_EQ(fs_.CreateReplacement("USERS.DAT", &handle), kAccessDenied);
}

// A board user who may write the DATA directory puts links at the names the
// run writes; nothing they point to is ever written, emptied or read back.
TEST_F(PosixFileSystemTest, FilesTheRunWritesAreNeverReachedThroughALink) {
  Write("outside", "not the board's");
  const std::string outside = Path("outside");
  for (const char* name : {"TOP.TMP", "top.tmp", "NMB-TLIX.ANS", "nmb-tlix.ans"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(symlink(outside.c_str(), Path(name).c_str()), 0);
    std::string upper = name[0] == 't'   ? "TOP.TMP"
                        : name[0] == 'n' ? "NMB-TLIX.ANS"
                                         : name;
    Handle handle;
    EXPECT_EQ(fs_.Create(upper, nullptr, &handle), kAccessDenied);
    EXPECT_EQ(fs_.CreateReplacement(upper, &handle), kAccessDenied);
    EXPECT_EQ(fs_.OpenExisting(upper, Links::kRefuse, &handle), kAccessDenied);
    EXPECT_EQ(Read("outside"), "not the board's");
    struct stat st;
    ASSERT_EQ(lstat(Path(name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));  // the link itself is left as it is
    ASSERT_EQ(unlink(Path(name).c_str()), 0);
  }
  // A dangling link is refused too, and makes nothing where it points.
  ASSERT_EQ(symlink(Path("nothing").c_str(), Path("TOP.TMP").c_str()), 0);
  EXPECT_EQ(CreateAndClose("TOP.TMP"), kAccessDenied);
  EXPECT_FALSE(Exists("nothing"));
  // The user file is the board's own: a link to it is followed for reading.
  ASSERT_EQ(symlink(outside.c_str(), Path("USERS.DAT").c_str()), 0);
  std::string bytes;
  EXPECT_EQ(OpenAndRead("USERS.DAT", Links::kFollow, &bytes), kOk);
  EXPECT_EQ(bytes, "not the board's");
}

TEST_F(PosixFileSystemTest, AFileWithOtherHardLinksIsReplacedNotWrittenThrough) {
  Write("USERS.DAT", "the board's users");
  ASSERT_EQ(link(Path("USERS.DAT").c_str(), Path("TOP.TMP").c_str()), 0);
  Handle handle;
  ASSERT_EQ(fs_.Create("TOP.TMP", nullptr, &handle), kOk);
  size_t done;
  ASSERT_EQ(fs_.Write(handle, "scratch", 7, &done), kOk);
  ASSERT_EQ(fs_.Close(handle), kOk);
  EXPECT_EQ(Read("USERS.DAT"), "the board's users");
  EXPECT_EQ(Read("TOP.TMP"), "scratch");
}

TEST_F(PosixFileSystemTest, PermissionsComeFromTheFileNamed) {
  Write("USERS.DAT", "users");
  Write("TOP.TMP", "old scratch");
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
  Write("NMB-TLIX.ANS", "yesterday");
  ASSERT_EQ(chmod(Path("NMB-TLIX.ANS").c_str(), 0604), 0);
  ASSERT_EQ(Replace("NMB-TLIX.ANS", "today"), kOk);
  EXPECT_EQ(ModeOf("NMB-TLIX.ANS"), 0604u);
  ASSERT_EQ(unlink(Path("NMB-TLIX.ANS").c_str()), 0);
  mode_t mask = umask(027);
  ASSERT_EQ(Replace("NMB-TLIX.ANS", "today"), kOk);
  umask(mask);
  EXPECT_EQ(ModeOf("NMB-TLIX.ANS"), 0640u);
}

TEST_F(PosixFileSystemTest, AReplacementStandsOnlyOnceCommitted) {
  Write("NMB-TLIX.ANS", "yesterday");
  Handle handle;
  ASSERT_EQ(fs_.CreateReplacement("NMB-TLIX.ANS", &handle), kOk);
  size_t done;
  ASSERT_EQ(fs_.Write(handle, "half", 4, &done), kOk);
  EXPECT_EQ(Read("NMB-TLIX.ANS"), "yesterday");
  fs_.DiscardReplacement(handle);
  EXPECT_EQ(Read("NMB-TLIX.ANS"), "yesterday");
  EXPECT_EQ(dir_.Names(), std::vector<std::string>{"NMB-TLIX.ANS"});

  ASSERT_EQ(Replace("NMB-TLIX.ANS", "today"), kOk);
  EXPECT_EQ(Read("NMB-TLIX.ANS"), "today");
  EXPECT_EQ(dir_.Names(), std::vector<std::string>{"NMB-TLIX.ANS"});
}

TEST_F(PosixFileSystemTest, LeftoversOfAKilledRunAreRemoved) {
  Write("~TLX0001.TMP", "left");
  Write("~tlxbeef.tmp", "left too");
  Write("~TLX0001.TXT", "a sysop's own");
  Write("~TLXZZZZ.TMP", "a sysop's own");
  ASSERT_EQ(mkdir(Path("~TLX0002.TMP").c_str(), 0755), 0);
  fs_.RemoveLeftovers();
  EXPECT_EQ(dir_.Names(),
            (std::vector<std::string>{"~TLX0001.TXT", "~TLX0002.TMP", "~TLXZZZZ.TMP"}));
}

TEST_F(PosixFileSystemTest, OneLockPerDirectory) {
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
  EXPECT_EQ(waiting.LockDirectory(true), kOk);
  EXPECT_EQ(fs_.LockDirectory(false), kLockViolation);
  EXPECT_EQ(dir_.Names(), std::vector<std::string>{});  // no lock file

  ManualInterrupt interrupt;
  PosixFileSystem interrupted(Syscalls::Host(), interrupt, 60000);
  ASSERT_EQ(interrupted.OpenDirectory(dir_.path()), kOk);
  interrupt.Set(true);
  EXPECT_EQ(interrupted.LockDirectory(true), kInterrupted);
}

TEST_F(PosixFileSystemTest, MissingFileAndMissingDirectory) {
  Write("AFILE", "x");
  Handle handle;
  EXPECT_EQ(fs_.OpenExisting("USERS.DAT", Links::kFollow, &handle), kFileNotFound);
  for (std::string dir :
       {Path("NODIR"), Path("NODIR/"), Path("AFILE"), Path(std::string(300, 'n'))}) {
    SCOPED_TRACE(dir);
    PosixFileSystem elsewhere(Syscalls::Host(), no_interrupt_);
    EXPECT_EQ(elsewhere.OpenDirectory(dir), kPathNotFound);
  }
}

TEST_F(PosixFileSystemTest, ReadWriteSeekSize) {
  Handle handle;
  ASSERT_EQ(fs_.Create("F", nullptr, &handle), kOk);
  size_t done;
  EXPECT_EQ(fs_.Write(handle, "abcdef", 6, &done), kOk);
  EXPECT_EQ(done, 6u);
  uint64_t size;
  EXPECT_EQ(fs_.Size(handle, &size), kOk);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(fs_.Seek(handle, 2), kOk);
  char buffer[10];
  EXPECT_EQ(fs_.Read(handle, buffer, 10, &done), kOk);
  EXPECT_EQ(std::string(buffer, done), "cdef");
  EXPECT_EQ(fs_.Seek(handle, 100), kOk);  // past the end is no error
  EXPECT_EQ(fs_.Read(handle, buffer, 10, &done), kOk);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(fs_.Close(handle), kOk);
  EXPECT_EQ(fs_.Close(handle), kInvalidHandle);
}

TEST_F(PosixFileSystemTest, StampsTellVersions) {
  Write("USERS.DAT", "one");
  Handle handle;
  ASSERT_EQ(fs_.OpenExisting("USERS.DAT", Links::kFollow, &handle), kOk);
  FileStamp before, same, rewritten, replaced;
  ASSERT_EQ(fs_.Stamp(handle, &before), kOk);
  ASSERT_EQ(fs_.Stamp(handle, &same), kOk);
  EXPECT_TRUE(before.SameVersion(same));
  dir_.Rewrite("USERS.DAT", "two");  // the same file, rewritten
  ASSERT_EQ(fs_.Stamp(handle, &rewritten), kOk);
  EXPECT_FALSE(before.SameVersion(rewritten));
  ASSERT_EQ(fs_.Close(handle), kOk);
  Write("NEW", "one");
  ASSERT_EQ(rename(Path("NEW").c_str(), Path("USERS.DAT").c_str()), 0);
  ASSERT_EQ(fs_.OpenExisting("USERS.DAT", Links::kFollow, &handle), kOk);
  ASSERT_EQ(fs_.Stamp(handle, &replaced), kOk);
  EXPECT_NE(replaced.index, before.index);
  ASSERT_EQ(fs_.Close(handle), kOk);
}

TEST_F(PosixFileSystemTest, SystemCallFaults) {
  FaultySyscalls sys;
  ManualInterrupt interrupt;
  PosixFileSystem fs(sys, interrupt);
  ASSERT_EQ(fs.OpenDirectory(dir_.path()), kOk);
  Write("F", std::string(1000, 'r'));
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

// Every system call of a replacement failed in turn: the old file stays and
// nothing is left behind.
TEST_F(PosixFileSystemTest, AFailedReplacementLeavesTheOldFile) {
  Write("NMB-TLIX.ANS", "yesterday");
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
    Write("NMB-TLIX.ANS", "yesterday");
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
