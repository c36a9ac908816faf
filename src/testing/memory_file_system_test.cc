#include "platform/memory_file_system.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/error.h"

namespace tallix {
namespace {

TEST(MemoryFileSystemTest, PlannedFaultsHitTheNumberedCall) {
  MemoryFileSystem fs;
  fs.AddFile("F", "0123456789");
  fs.FailCall(2, EIO);
  fs.ShortCall(3, 4);
  Handle handle;
  ASSERT_EQ(fs.OpenExisting("F", &handle), kOk);  // call 1
  char buffer[10];
  size_t done = 99;
  EXPECT_EQ(fs.Read(handle, buffer, 10, &done), kReadFault);  // call 2
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(fs.Read(handle, buffer, 10, &done), kOk);  // call 3, short by 4
  EXPECT_EQ(done, 6u);
  EXPECT_EQ(fs.Read(handle, buffer, 10, &done), kOk);  // call 4: the rest
  EXPECT_EQ(std::string(buffer, done), "6789");
  EXPECT_EQ(fs.calls(), 4u);
}

TEST(MemoryFileSystemTest, BehavesAsTheHostDoes) {
  MemoryFileSystem fs;
  fs.AddDirectory("D");
  fs.AddFile("D/RO", "ro", /*writable=*/false);
  fs.AddFifo("D/FIFO");
  Handle handle;
  EXPECT_EQ(fs.OpenExisting("D/NONE", &handle), kFileNotFound);
  EXPECT_EQ(fs.OpenExisting("X/NONE", &handle), kPathNotFound);
  EXPECT_EQ(fs.OpenExisting("D/RO", &handle), kAccessDenied);
  EXPECT_EQ(fs.Create("D/RO", &handle), kAccessDenied);
  EXPECT_EQ(fs.OpenExisting("D/FIFO", &handle), kFileNotFound);
  EXPECT_EQ(fs.Create("D", &handle), kAccessDenied);
  EXPECT_EQ(fs.Create("X/NEW", &handle), kPathNotFound);
  EXPECT_EQ(fs.Find("D/RO")->bytes, "ro");
}

}  // namespace
}  // namespace tallix
