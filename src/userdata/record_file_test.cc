#include "userdata/record_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "testing/memory_file_system.h"

namespace tallix {
namespace {

std::string Records(int count, char fill = 'r') {
  return std::string(static_cast<size_t>(count) * kRecordSize, fill);
}

// Reads the whole file as the passes do: read first, then test the end.
// Returns how many records were read, and the error that ended it.
int Pass(const std::string& bytes, Error* error) {
  MemoryFileSystem fs;
  fs.AddFile("F", bytes);
  RecordFile file(fs, FileId::kUserFile, Links::kFollow);
  UserRecord buffer;
  *error = file.OpenExisting("F");
  int count = 0;
  for (bool at_end = false; !*error && !at_end;) {
    if ((*error = file.ReadRecord(&buffer))) break;
    ++count;
    *error = file.AtEnd(&at_end);
  }
  return count;
}

TEST(RecordFileTest, SequentialPass) {
  const struct {
    size_t bytes;
    int records;
    int number;
  } kCases[] = {
      {0, 0, kReadShort}, {1000, 1, kOk},       {2500, 2, kReadShort},
      {3000, 3, kOk},     {999, 0, kReadShort},
  };
  for (const auto& c : kCases) {
    Error error;
    EXPECT_EQ(Pass(std::string(c.bytes, 'x'), &error), c.records) << c.bytes;
    EXPECT_EQ(error.number, c.number) << c.bytes;
  }
}

TEST(RecordFileTest, CountSeekAndEnd) {
  MemoryFileSystem fs;
  fs.AddFile("F", Records(2) + "half");
  RecordFile file(fs, FileId::kScratchFile, Links::kRefuse);
  UserRecord buffer;
  ASSERT_FALSE(file.OpenExisting("F"));
  uint64_t count;
  ASSERT_FALSE(file.RecordCount(&count));
  EXPECT_EQ(count, 2u);
  bool at_end;
  ASSERT_FALSE(file.SeekRecord(2));
  ASSERT_FALSE(file.AtEnd(&at_end));
  EXPECT_FALSE(at_end);  // bytes, not records: the partial record is still ahead
  ASSERT_FALSE(file.SeekRecord(7));  // past the end is no error...
  ASSERT_FALSE(file.AtEnd(&at_end));
  EXPECT_TRUE(at_end);
  Error error = file.ReadRecord(&buffer);  // ...but the read is
  EXPECT_EQ(error.number, kReadShort);
  EXPECT_EQ(error.where, 0x0203);
}

TEST(RecordFileTest, AFailedReadKeepsTheRestOfThePreviousRecord) {
  MemoryFileSystem fs;
  fs.AddFile("F", Records(1, 'a') + "bb");
  RecordFile file(fs, FileId::kUserFile, Links::kFollow);
  UserRecord buffer;
  ASSERT_FALSE(file.OpenExisting("F"));
  ASSERT_FALSE(file.ReadRecord(&buffer));
  EXPECT_EQ(file.ReadRecord(&buffer).number, kReadShort);
  EXPECT_EQ(buffer.bytes[0], 'b');
  EXPECT_EQ(buffer.bytes[1], 'b');
  EXPECT_EQ(buffer.bytes[2], 'a');
}

TEST(RecordFileTest, CreateEmptiesAndWritesGoStraightToTheFile) {
  MemoryFileSystem fs;
  fs.AddFile("F", Records(50));
  RecordFile file(fs, FileId::kScratchFile, Links::kRefuse);
  UserRecord record;
  record.SetName("one");
  ASSERT_FALSE(file.Create("F", FileStamp{}));
  uint64_t count;
  bool at_end;
  ASSERT_FALSE(file.RecordCount(&count));
  ASSERT_FALSE(file.AtEnd(&at_end));
  EXPECT_EQ(count, 0u);
  EXPECT_TRUE(at_end);
  ASSERT_FALSE(file.WriteRecord(record));
  EXPECT_EQ(fs.Find("F")->bytes.size(), kRecordSize);  // no buffer in between
}

TEST(RecordFileTest, OpenClosesAnOpenFileFirst) {
  MemoryFileSystem fs;
  fs.AddFile("F", Records(1));
  RecordFile file(fs, FileId::kScratchFile, Links::kRefuse);
  ASSERT_FALSE(file.OpenExisting("F"));
  ASSERT_FALSE(file.OpenExisting("F"));
  EXPECT_EQ(fs.open_handles(), 1u);
  ASSERT_FALSE(file.Close());
  EXPECT_EQ(fs.open_handles(), 0u);
}

TEST(RecordFileTest, ErrorsAndWhereTheyArose) {
  const struct {
    const char* what;
    uint64_t call;  // open is call 1
    int err;        // 0: short transfer
    int number;
    uint16_t where;
  } kCases[] = {
      {"open refused", 1, EACCES, kAccessDenied, 0x0101},
      {"no handle free", 1, EMFILE, kTooManyOpenFiles, 0x0101},
      {"read fault", 2, EIO, kReadFault, 0x0103},
      {"short read", 2, 0, kReadShort, 0x0103},
      {"size query", 3, EIO, kGeneralFailure, 0x0106},
      {"write fault", 4, EIO, kWriteFault, 0x0104},
      {"disk full", 4, ENOSPC, kWriteShort, 0x0104},
      {"short write", 4, 0, kWriteShort, 0x0104},
      {"seek", 5, EINVAL, kGeneralFailure, 0x0105},
      {"close", 6, EIO, kGeneralFailure, 0x0107},
  };
  for (const auto& c : kCases) {
    MemoryFileSystem fs;
    fs.AddFile("F", Records(2));
    if (c.err != 0) {
      fs.faults().Fail(c.call, c.err);
    } else {
      fs.faults().Short(c.call, 10);
    }
    RecordFile file(fs, FileId::kUserFile, Links::kFollow);
    UserRecord buffer;
    bool at_end;
    Error error = file.OpenExisting("F");
    if (!error) error = file.ReadRecord(&buffer);
    if (!error) error = file.AtEnd(&at_end);
    if (!error) error = file.WriteRecord(buffer);
    if (!error) error = file.SeekRecord(0);
    if (!error) error = file.Close();
    EXPECT_EQ(error.number, c.number) << c.what;
    EXPECT_EQ(error.where, c.where) << c.what;
    EXPECT_EQ(fs.faults().calls(), c.call) << c.what;  // nothing after the failure
  }
}

}  // namespace
}  // namespace tallix
