/*
 * Drives the in-memory file system directly, with no run of the program around it. One test plans
 * faults by call number and checks which call each one hits; the other checks that writes through
 * a link are refused and that a replacement shows only once committed.
 */
#include "testing/memory_file_system.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/error.h"

namespace tallix {
namespace {

TEST(MemoryFileSystemTest, PlannedFaultsHitTheNumberedCall) {
  MemoryFileSystem fs;
  fs.AddFile("F", "0123456789");
  fs.faults().Fail(2, EIO);
  fs.faults().Short(3, 4);
  Handle handle;
  ASSERT_EQ(fs.OpenExisting("F", Links::kFollow, &handle), kOk);  // call 1
  char buffer[10];
  // No read here can give 99, so the 0 expected below shows that a failed read sets the count
  // itself.
  size_t done = 99;
  EXPECT_EQ(fs.Read(handle, buffer, 10, &done), kReadFault);  // call 2
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(fs.Read(handle, buffer, 10, &done), kOk);  // call 3, short by 4
  EXPECT_EQ(done, 6u);
  // The failed read left the position at 0 and the short one moved it to 6, so 4 of the 10 bytes
  // asked for remain.
  EXPECT_EQ(fs.Read(handle, buffer, 10, &done), kOk);  // call 4: the rest
  EXPECT_EQ(std::string(buffer, done), "6789");
  EXPECT_EQ(fs.faults().calls(), 4u);
}

TEST(MemoryFileSystemTest, LinksAndReplacements) {
  MemoryFileSystem fs;
  fs.AddDirectory("D");
  fs.AddFile("D/REAL", "real");
  fs.AddLink("D/LINK", "D/REAL");
  Handle handle;
  ASSERT_EQ(fs.OpenExisting("D/LINK", Links::kFollow, &handle), kOk);
  EXPECT_EQ(fs.Close(handle), kOk);
  EXPECT_EQ(fs.OpenExisting("D/LINK", Links::kRefuse, &handle), kAccessDenied);
  EXPECT_EQ(fs.Create("D/LINK", nullptr, &handle), kAccessDenied);
  EXPECT_EQ(fs.CreateReplacement("D/LINK", &handle), kAccessDenied);
  EXPECT_EQ(fs.Find("D/REAL")->bytes, "real");

  // The old file stands until the commit; a discarded one leaves no trace.
  ASSERT_EQ(fs.CreateReplacement("D/REAL", &handle), kOk);
  size_t done;
  ASSERT_EQ(fs.Write(handle, "new", 3, &done), kOk);
  EXPECT_EQ(fs.Find("D/REAL")->bytes, "real");
  fs.DiscardReplacement(handle);
  EXPECT_EQ(fs.Paths(), (std::vector<std::string>{"D", "D/LINK", "D/REAL"}));
  ASSERT_EQ(fs.CreateReplacement("D/REAL", &handle), kOk);
  ASSERT_EQ(fs.Write(handle, "new", 3, &done), kOk);
  ASSERT_EQ(fs.CommitReplacement(handle), kOk);
  EXPECT_EQ(fs.Find("D/REAL")->bytes, "new");
  EXPECT_EQ(fs.Paths(), (std::vector<std::string>{"D", "D/LINK", "D/REAL"}));
  // Discard and commit each gave up their handle, with no Close after them.
  EXPECT_EQ(fs.open_handles(), 0u);
}

}  // namespace
}  // namespace tallix
