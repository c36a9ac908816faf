#include "userdata/record_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "testing/memory_file_system.h"

namespace tallix {
namespace {

std::string Records(int count, char fill = 'r') {
  return std::string(static_cast<size_t>(count) * kRecordSize, fill);
}

// Record i of a file made by Numbered holds i in its first byte.
std::string Numbered(int count) {
  std::string bytes;
  for (int i = 0; i < count; ++i) bytes += Records(1, static_cast<char>('A' + i % 50));
  return bytes;
}

size_t CallsOf(const MemoryFileSystem& fs, HostOp op) {
  const auto& log = fs.faults().log();
  return std::count_if(log.begin(), log.end(),
                       [op](const FaultPlan::Call& call) { return call.op == op; });
}

struct PassResult {
  int records = 0;     // records handed out
  std::string firsts;  // the first byte of each
  RunError error;
  size_t reads = 0, sizes = 0;  // calls made
};

// Reads the whole file as the passes do: read first, then test the end.
PassResult Pass(const std::string& bytes, size_t block) {
  MemoryFileSystem fs;
  fs.AddFile("F", bytes);
  RecordFile file(fs, FileId::kUserFile, Links::kFollow, block);
  PassResult result;
  result.error = file.OpenExisting("F");
  for (bool at_end = false; !result.error && !at_end;) {
    const UserRecord* record;
    if ((result.error = file.ReadRecord(&record))) break;
    ++result.records;
    result.firsts += static_cast<char>(record->bytes[0]);
    result.error = file.AtEnd(&at_end);
  }
  result.reads = CallsOf(fs, HostOp::kRead);
  result.sizes = CallsOf(fs, HostOp::kStat);
  return result;
}

// Whatever the block, a pass hands out the same records and ends the same
// way as one record per call: a partial record in any place of a block
// gives 100 after every whole record before it; a file that ends with a
// block, one record short of it or one past it ends normally.
TEST(RecordFileTest, SequentialPassInBlocks) {
  for (size_t block : {size_t{1}, size_t{3}, size_t{4}, RecordFile::kBlockRecords}) {
    for (int whole : {0, 1, 2, 3, 4, 5, 7, 8, 9, 127, 128, 129, 255, 256, 257, 512}) {
      for (size_t partial : {size_t{0}, size_t{1}, size_t{500}, kRecordSize - 1}) {
        SCOPED_TRACE(::testing::Message()
                     << "block " << block << ", " << whole << " records + " << partial);
        std::string bytes = Numbered(whole) + std::string(partial, 'p');
        PassResult result = Pass(bytes, block);
        bool complete = whole > 0 && partial == 0;
        EXPECT_EQ(result.records, whole);
        std::string firsts;
        for (int i = 0; i < whole; ++i) firsts += static_cast<char>('A' + i % 50);
        EXPECT_EQ(result.firsts, firsts);
        EXPECT_EQ(result.error.number, complete ? kOk : kReadShort);
        if (!complete) {
          EXPECT_EQ(result.error.where, 0x0103);
        }
        // One read and one size query per block (and the read that finds
        // the end of a file that ends in a block's last record's partial).
        size_t blocks = (static_cast<size_t>(whole) + block - 1) / block;
        if (complete) {
          EXPECT_EQ(result.reads, blocks);
          EXPECT_EQ(result.sizes, blocks);
        } else {
          EXPECT_LE(result.reads, blocks + 1);
          EXPECT_LE(result.sizes, blocks);
        }
      }
    }
  }
}

TEST(RecordFileTest, CountSeekAndEnd) {
  MemoryFileSystem fs;
  fs.AddFile("F", Records(2) + "half");
  RecordFile file(fs, FileId::kScratchFile, Links::kRefuse);
  const UserRecord* record;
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
  RunError error = file.ReadRecord(&record);  // ...but the read is
  EXPECT_EQ(error.number, kReadShort);
  EXPECT_EQ(error.where, 0x0203);
}

// A row's fetch reads its record and no other: one seek, one call of one
// record, whatever was read before.
TEST(RecordFileTest, AFetchAfterASeekIsOneRecordOnItsOwn) {
  MemoryFileSystem fs;
  fs.AddFile("F", Numbered(20));
  RecordFile file(fs, FileId::kScratchFile, Links::kRefuse);
  const UserRecord* record;
  ASSERT_FALSE(file.OpenExisting("F"));
  ASSERT_FALSE(file.ReadRecord(&record));  // a block read ahead...
  EXPECT_EQ(record->bytes[0], 'A');
  for (uint64_t number : {7u, 2u, 19u}) {
    ASSERT_FALSE(file.SeekRecord(number));  // ...is not what a fetch sees
    size_t reads = CallsOf(fs, HostOp::kRead);
    ASSERT_FALSE(file.ReadRecord(&record));
    EXPECT_EQ(record->bytes[0], 'A' + number);
    EXPECT_EQ(CallsOf(fs, HostOp::kRead), reads + 1);
  }
  const auto& log = fs.faults().log();
  ASSERT_EQ(log.back().op, HostOp::kRead);
  EXPECT_EQ(file.ReadRecord(&record).number, kReadShort);  // the 21st: none
}

// Records written are held back until their block is full, Flush or Close:
// one call per block.
TEST(RecordFileTest, WritesGoToTheFileBlockByBlock) {
  MemoryFileSystem fs;
  fs.AddFile("F", Records(50));
  RecordFile file(fs, FileId::kScratchFile, Links::kRefuse, 3);
  UserRecord record;
  record.SetName("one");
  ASSERT_FALSE(file.Create("F", FileStamp{}));
  uint64_t count;
  bool at_end;
  ASSERT_FALSE(file.RecordCount(&count));
  ASSERT_FALSE(file.AtEnd(&at_end));
  EXPECT_EQ(count, 0u);  // emptied
  EXPECT_TRUE(at_end);
  const struct {
    int writes;      // records written so far
    size_t in_file;  // records in the file after them
    size_t calls;    // write calls so far
  } kSteps[] = {{1, 0, 0}, {2, 0, 0}, {3, 3, 1}, {4, 3, 1}, {6, 6, 2}, {7, 6, 2}};
  int written = 0;
  for (const auto& step : kSteps) {
    for (; written < step.writes; ++written) ASSERT_FALSE(file.WriteRecord(record));
    EXPECT_EQ(fs.Find("F")->bytes.size(), step.in_file * kRecordSize) << step.writes;
    EXPECT_EQ(CallsOf(fs, HostOp::kWrite), step.calls) << step.writes;
  }
  ASSERT_FALSE(file.Flush());
  EXPECT_EQ(fs.Find("F")->bytes.size(), 7 * kRecordSize);
  ASSERT_FALSE(file.Flush());  // nothing held: no call
  EXPECT_EQ(CallsOf(fs, HostOp::kWrite), 3u);
  ASSERT_FALSE(file.WriteRecord(record));
  ASSERT_FALSE(file.Close());
  EXPECT_EQ(fs.Find("F")->bytes.size(), 8 * kRecordSize);
  EXPECT_EQ(fs.Find("F")->bytes.substr(0, 4), std::string("\x03one", 4));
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

// Each operation's failure, and where it is reported.  With one record per
// call every operation is a call; in blocks, the same failures at the calls
// that remain give the same numbers at the same operations.
TEST(RecordFileTest, ErrorsAndWhereTheyArose) {
  const struct {
    const char* what;
    uint64_t call;        // open is call 1, one record per call
    uint64_t block_call;  // the same operation's call in blocks, or 0: none
    int err;              // 0: short transfer
    DosError number;
    uint16_t where;
  } kCases[] = {
      {"open refused", 1, 1, EACCES, kAccessDenied, 0x0101},
      {"no handle free", 1, 1, EMFILE, kTooManyOpenFiles, 0x0101},
      {"read fault", 2, 2, EIO, kReadFault, 0x0103},
      {"short read", 2, 0, 0, kReadShort, 0x0103},         // the second record's loss
      {"size query", 3, 0, EIO, kGeneralFailure, 0x0106},  // the block holds more
      // In blocks, a write after a read first sets the file's position
      // back from the block read ahead (call 3), and the record is held
      // back until the seek.
      {"seek back", 0, 3, EINVAL, kGeneralFailure, 0x0105},
      {"write fault", 4, 4, EIO, kWriteFault, 0x0104},
      {"disk full", 4, 4, ENOSPC, kWriteShort, 0x0104},
      {"short write", 4, 4, 0, kWriteShort, 0x0104},
      {"seek", 5, 5, EINVAL, kGeneralFailure, 0x0105},
      {"close", 6, 6, EIO, kGeneralFailure, 0x0107},
  };
  for (size_t block : {size_t{1}, RecordFile::kBlockRecords}) {
    for (const auto& c : kCases) {
      uint64_t call = block == 1 ? c.call : c.block_call;
      if (call == 0) continue;
      SCOPED_TRACE(::testing::Message() << c.what << ", block " << block);
      MemoryFileSystem fs;
      fs.AddFile("F", Records(2));
      if (c.err != 0) {
        fs.faults().Fail(call, c.err);
      } else {
        fs.faults().Short(call, 10);
      }
      RecordFile file(fs, FileId::kUserFile, Links::kFollow, block);
      const UserRecord* record;
      bool at_end;
      RunError error = file.OpenExisting("F");
      if (!error) error = file.ReadRecord(&record);
      if (!error) error = file.AtEnd(&at_end);
      if (!error) error = file.WriteRecord(*record);
      if (!error) error = file.SeekRecord(0);
      if (!error) error = file.Close();
      EXPECT_EQ(error.number, c.number);
      EXPECT_EQ(error.where, c.where);
      EXPECT_EQ(fs.faults().calls(), call);  // nothing after the failure
    }
  }
}

}  // namespace
}  // namespace tallix
