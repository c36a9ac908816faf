#include "platform/posix_file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/error.h"
#include "platform/temp_directory.h"

namespace tallix {
namespace {

class PosixFileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.ok()); }

  std::string Path(const std::string& name) const { return dir_.Path(name); }
  void Write(const std::string& name, const std::string& bytes) const {
    dir_.Write(name, bytes);
  }
  std::string Read(const std::string& name) const { return dir_.Read(name); }
  // Opens, reads everything, closes; the error number of the open.
  int OpenAndRead(const std::string& name, std::string* bytes) {
    Handle handle;
    int number = fs_.OpenExisting(Path(name), &handle);
    if (number != kOk) return number;
    char buffer[64];
    size_t done;
    EXPECT_EQ(fs_.Read(handle, buffer, sizeof buffer, &done), kOk);
    bytes->assign(buffer, done);
    EXPECT_EQ(fs_.Close(handle), kOk);
    return kOk;
  }

  TempDirectory dir_;
  NoInterrupt no_interrupt_;
  PosixFileSystem fs_{Syscalls::Host(), no_interrupt_};
};

TEST_F(PosixFileSystemTest, NamesOfAnyCase) {
  Write("users.dat", "lower");
  std::string bytes;
  EXPECT_EQ(OpenAndRead("USERS.DAT", &bytes), kOk);
  EXPECT_EQ(bytes, "lower");
  Write("USERS.DAT", "exact");  // the exact name wins when both exist
  EXPECT_EQ(OpenAndRead("USERS.DAT", &bytes), kOk);
  EXPECT_EQ(bytes, "exact");

  Write("top.tmp", "old scratch");
  Handle handle;
  ASSERT_EQ(fs_.Create(Path("TOP.TMP"), &handle), kOk);  // reuses top.tmp, emptied
  EXPECT_EQ(fs_.Close(handle), kOk);
  EXPECT_EQ(Read("top.tmp"), "");
  EXPECT_NE(access(Path("TOP.TMP").c_str(), F_OK), 0);
  ASSERT_EQ(fs_.Create(Path("NMB-TLIX.ANS"), &handle), kOk);  // new: the upper-case name
  EXPECT_EQ(fs_.Close(handle), kOk);
  EXPECT_EQ(access(Path("NMB-TLIX.ANS").c_str(), F_OK), 0);
}

TEST_F(PosixFileSystemTest, ReadOnlyFilesAreRefusedAndKept) {
  Write("USERS.DAT", "keep me");
  ASSERT_EQ(chmod(Path("USERS.DAT").c_str(), 0444), 0);
  Handle handle;
  EXPECT_EQ(fs_.OpenExisting(Path("USERS.DAT"), &handle), kAccessDenied);
  EXPECT_EQ(fs_.Create(Path("USERS.DAT"), &handle), kAccessDenied);
  EXPECT_EQ(Read("USERS.DAT"), "keep me");
}

TEST_F(PosixFileSystemTest, OnlyRegularFilesOpen) {
  ASSERT_EQ(mkdir(Path("USERS.DAT").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo(Path("TOP.TMP").c_str(), 0644), 0);
  Write("real", "via link");
  ASSERT_EQ(symlink(Path("real").c_str(), Path("LINK.DAT").c_str()), 0);
  Handle handle;
  EXPECT_EQ(fs_.OpenExisting(Path("USERS.DAT"), &handle), kFileNotFound);  // a directory
  EXPECT_EQ(fs_.OpenExisting(Path("TOP.TMP"), &handle),
            kFileNotFound);  // a FIFO: no hang
  EXPECT_EQ(fs_.Create(Path("USERS.DAT"), &handle), kAccessDenied);
  EXPECT_EQ(fs_.Create(Path("TOP.TMP"), &handle), kAccessDenied);
  std::string bytes;
  EXPECT_EQ(OpenAndRead("LINK.DAT", &bytes), kOk);
  EXPECT_EQ(bytes, "via link");
  // A link to nothing is missing for an open and refused for a create.
  ASSERT_EQ(symlink(Path("nothing").c_str(), Path("DANGLING").c_str()), 0);
  EXPECT_EQ(fs_.OpenExisting(Path("DANGLING"), &handle), kFileNotFound);
  EXPECT_EQ(fs_.Create(Path("DANGLING"), &handle), kAccessDenied);
  EXPECT_NE(access(Path("nothing").c_str(), F_OK), 0);
}

TEST_F(PosixFileSystemTest, MissingFileAndMissingDirectory) {
  Write("AFILE", "x");
  Handle handle;
  EXPECT_EQ(fs_.OpenExisting(Path("USERS.DAT"), &handle), kFileNotFound);
  EXPECT_EQ(fs_.OpenExisting(Path("NODIR/USERS.DAT"), &handle), kPathNotFound);
  EXPECT_EQ(fs_.OpenExisting(Path("AFILE/USERS.DAT"), &handle), kPathNotFound);
  EXPECT_EQ(fs_.Create(Path("NODIR/TOP.TMP"), &handle), kPathNotFound);
  EXPECT_EQ(fs_.OpenExisting(Path(std::string(300, 'n')), &handle), kPathNotFound);
}

TEST_F(PosixFileSystemTest, ReadWriteSeekSize) {
  Handle handle;
  ASSERT_EQ(fs_.Create(Path("F"), &handle), kOk);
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

// Fails chosen system calls; the rest reach the host.
class FaultySyscalls : public Syscalls {
 public:
  long Read(int fd, void* data, size_t size) override {
    return Scripted(&read_script_, size,
                    [&](size_t n) { return Syscalls::Read(fd, data, n); });
  }
  long Write(int fd, const void* data, size_t size) override {
    return Scripted(&write_script_, size,
                    [&](size_t n) { return Syscalls::Write(fd, data, n); });
  }
  int Stat(int fd, FileInfo* info) override {
    if (fail_stat_ != 0) {
      errno = fail_stat_;
      return -1;
    }
    return Syscalls::Stat(fd, info);
  }

  // Each step: a byte limit for the call, or minus an errno to fail it.
  std::vector<long> read_script_, write_script_;
  int fail_stat_ = 0;

 private:
  template <typename Call>
  static long Scripted(std::vector<long>* script, size_t size, Call call) {
    if (script->empty()) return call(size);
    long step = script->front();
    script->erase(script->begin());
    if (step < 0) {
      errno = static_cast<int>(-step);
      return -1;
    }
    return call(std::min(size, static_cast<size_t>(step)));
  }
};

TEST_F(PosixFileSystemTest, SystemCallFaults) {
  FaultySyscalls sys;
  ManualInterrupt interrupt;
  PosixFileSystem fs(sys, interrupt);
  Write("F", std::string(1000, 'r'));
  Handle handle;
  ASSERT_EQ(fs.OpenExisting(Path("F"), &handle), kOk);
  char buffer[1000];
  size_t done;

  sys.read_script_ = {-EINTR, 300, 300};  // retried, and pieces are joined
  EXPECT_EQ(fs.Read(handle, buffer, 1000, &done), kOk);
  EXPECT_EQ(done, 1000u);

  ASSERT_EQ(fs.Seek(handle, 0), kOk);
  sys.read_script_ = {-EIO};
  EXPECT_EQ(fs.Read(handle, buffer, 1000, &done), kReadFault);

  ASSERT_EQ(fs.Seek(handle, 0), kOk);
  interrupt.Set(true);
  sys.read_script_ = {-EINTR};
  EXPECT_EQ(fs.Read(handle, buffer, 1000, &done), kInterrupted);
  interrupt.Set(false);

  sys.write_script_ = {400, -ENOSPC};  // part stored, then the disk is full
  EXPECT_EQ(fs.Write(handle, buffer, 1000, &done), kWriteShort);
  EXPECT_EQ(done, 400u);
  sys.write_script_ = {-EIO};
  EXPECT_EQ(fs.Write(handle, buffer, 10, &done), kWriteFault);

  sys.fail_stat_ = EIO;
  uint64_t size;
  EXPECT_EQ(fs.Size(handle, &size), kGeneralFailure);
  EXPECT_EQ(fs.OpenExisting(Path("F"), &handle), kGeneralFailure);
}

}  // namespace
}  // namespace tallix
