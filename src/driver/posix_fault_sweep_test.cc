// The whole run on real files, with every system call failed in turn through
// the host layer's seam: whatever fails, the run ends cleanly with a number
// the host mapping can give, and the board's files are never harmed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "driver/run.h"
#include "platform/host_error.h"
#include "platform/posix_file_system.h"
#include "platform/temp_directory.h"
#include "userdata/user_record.h"

namespace tallix {
namespace {

// Numbers every system call and fails the chosen one: with an errno, or, for
// a read or write, by moving one byte less.
class FailingSyscalls : public Syscalls {
 public:
  enum Kind {
    kOpen,
    kRead,
    kWrite,
    kSeek,
    kStat,
    kTruncate,
    kClose,
    kList,
    kIsDirectory
  };

  int fail_at = 0;  // 0: none
  int err = 0;      // 0: come up short
  int calls = 0;
  std::vector<Kind> kinds;  // of every call so far

  int Open(const char* path, int flags, unsigned mode) override {
    return Fails(kOpen) ? -1 : Syscalls::Open(path, flags, mode);
  }
  long Read(int fd, void* data, size_t size) override {
    if (Fails(kRead)) return -1;
    return Syscalls::Read(fd, data, Shorter(size));
  }
  long Write(int fd, const void* data, size_t size) override {
    if (Fails(kWrite)) return -1;
    return Syscalls::Write(fd, data, Shorter(size));
  }
  long long Seek(int fd, uint64_t offset) override {
    return Fails(kSeek) ? -1 : Syscalls::Seek(fd, offset);
  }
  int Stat(int fd, FileInfo* info) override {
    return Fails(kStat) ? -1 : Syscalls::Stat(fd, info);
  }
  int Truncate(int fd) override { return Fails(kTruncate) ? -1 : Syscalls::Truncate(fd); }
  int Close(int fd) override {
    if (Fails(kClose)) {
      Syscalls::Close(fd);  // the descriptor is gone even when close reports a failure
      return -1;
    }
    return Syscalls::Close(fd);
  }
  int ListDirectory(const char* path, std::vector<std::string>* names) override {
    return Fails(kList) ? -1 : Syscalls::ListDirectory(path, names);
  }
  bool IsDirectory(const char* path) override {
    return Fails(kIsDirectory) ? false : Syscalls::IsDirectory(path);
  }

 private:
  bool Fails(Kind kind) {
    kinds.push_back(kind);
    bool fails = ++calls == fail_at && err != 0;
    if (fails) errno = err;
    short_ = calls == fail_at && err == 0;
    return fails;
  }
  size_t Shorter(size_t size) const { return short_ && size > 0 ? size - 1 : size; }
  bool short_ = false;
};

std::string Board() {
  std::string file;
  for (int i = 1; i <= 12; ++i) {
    UserRecord record;
    record.SetName("Caller " + std::to_string(i));
    record.SetDoubleAt(UserRecord::kUploadedBytes, 1000.0 * i);
    record.SetDoubleAt(UserRecord::kDownloadedBytes, 500.0 * i);
    record.bytes[UserRecord::kExcludeFlag] = i % 5 == 0;
    file.append(reinterpret_cast<const char*>(record.bytes.data()), kRecordSize);
  }
  return file;
}

std::string Ranked(const std::string& users) {
  std::string ranked;
  for (size_t at = 0; at < users.size(); at += kRecordSize)
    if (users[at + UserRecord::kExcludeFlag] == 0) ranked.append(users, at, kRecordSize);
  return ranked;
}

// What the run must end with when call `kind` fails with `err`: 0 when the
// host layer gets over it (an interrupted read or write is tried again, a
// short one completed, an interrupted close is done all the same).
int ExpectedNumber(FailingSyscalls::Kind kind, int err) {
  using K = FailingSyscalls;
  bool retried =
      kind == K::kOpen || kind == K::kRead || kind == K::kWrite || kind == K::kTruncate;
  if (err == 0 || (err == EINTR && (retried || kind == K::kClose))) return 0;
  switch (kind) {
    case K::kOpen:
      return DosErrorFromErrno(err, HostCall::kOpen);
    case K::kRead:
      return DosErrorFromErrno(err, HostCall::kRead);
    case K::kWrite:
    case K::kTruncate:
      return DosErrorFromErrno(err, HostCall::kWrite);
    default:
      return DosErrorFromErrno(err, HostCall::kOther);
  }
}

class PosixFaultSweepTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.ok()); }

  void Write(const char* name, const std::string& bytes) { dir_.Write(name, bytes); }
  std::string Read(const char* name) { return dir_.Read(name); }

  struct Outcome {
    int status;
    std::string transcript, report;
  };
  Outcome RunWith(FailingSyscalls& sys) {
    Write("USERS.DAT", users_);
    Write("TOP.TMP", "old scratch");
    Write("NMB-TLIX.ANS", "old bulletin");
    NoInterrupt no_interrupt;
    PosixFileSystem fs(sys, no_interrupt);
    StringSink screen, report;
    Console console(screen, false);
    Host host{fs, console, report, no_interrupt};
    int status = RunTallix({dir_.path()}, host);
    return Outcome{status, screen.text(), report.text()};
  }

  TempDirectory dir_;
  const std::string users_ = Board();
};

TEST_F(PosixFaultSweepTest, EverySystemCallFailedInTurn) {
  FailingSyscalls counting;
  Outcome success = RunWith(counting);
  ASSERT_EQ(success.status, 0);
  ASSERT_EQ(Read("TOP.TMP"), Ranked(users_));
  const std::string kWritingLine = "Writeing Top ansi\r\n";
  // The open check is the open of USERS.DAT and its size query.
  ASSERT_EQ(counting.kinds[0], FailingSyscalls::kOpen);
  ASSERT_EQ(counting.kinds[1], FailingSyscalls::kStat);

  for (int call = 1; call <= counting.calls; ++call) {
    for (int err : {EIO, EACCES, EMFILE, ENOSPC, EINTR, 0}) {
      SCOPED_TRACE(::testing::Message() << "system call " << call << ", errno " << err);
      FailingSyscalls sys;
      sys.fail_at = call;
      sys.err = err;
      Outcome outcome = RunWith(sys);
      int number = ExpectedNumber(counting.kinds[call - 1], err);

      EXPECT_EQ(Read("USERS.DAT"), users_);
      if (call <= 2 && number != 0) {  // the open check reports in words
        EXPECT_EQ(outcome.status, 0);
        EXPECT_NE(outcome.transcript.find("Couldnt find users.dat"), std::string::npos);
        EXPECT_EQ(Read("TOP.TMP"), "old scratch");
        continue;
      }
      EXPECT_EQ(outcome.status, number);
      if (number == 0) {  // the same result as no fault at all
        EXPECT_EQ(outcome.transcript, success.transcript);
        EXPECT_EQ(Read("TOP.TMP"), Ranked(users_));
        continue;
      }
      char start[24];
      std::snprintf(start, sizeof start, "Runtime error %03d at ", number);
      EXPECT_EQ(outcome.report.rfind(start, 0), 0u) << outcome.report;
      EXPECT_EQ(success.transcript.rfind(outcome.transcript, 0),
                0u);  // a prefix of success
      std::string scratch = Read("TOP.TMP");
      EXPECT_TRUE(scratch == "old scratch" || Ranked(users_).rfind(scratch, 0) == 0);
      if (outcome.transcript.find(kWritingLine) == std::string::npos) {
        EXPECT_EQ(Read("NMB-TLIX.ANS"), "old bulletin");
      }
    }
  }
}

}  // namespace
}  // namespace tallix
