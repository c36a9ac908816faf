/*
 * Runs CopyRankedUsers over files held in memory and compares the scratch file with the records it
 * ought to hold. CopyOf does the shared work: it sets up the files, runs the copy and, after a
 * success, has SumTotals read the same user file to hold the copy's totals and digest against. The
 * tests then judge the error and the scratch bytes.
 */
#include "userdata/copy_ranked_users.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/memory_file_system.h"

namespace tallix {
namespace {

// Each byte but the flag is the fill, so a lost, moved or altered record shows in a comparison of
// whole strings.
std::string Record(char fill, uint8_t exclude) {
  std::string record(kRecordSize, fill);
  record[UserRecord::kExcludeFlag] = static_cast<char>(exclude);
  return record;
}

struct Copy {
  RunError error;
  std::string scratch;
  Reading reading;
};

Copy CopyOf(const std::string& users, const std::string& old_scratch = "") {
  MemoryFileSystem fs;
  fs.AddFile("USERS.DAT", users);
  if (!old_scratch.empty()) fs.AddFile("TOP.TMP", old_scratch);
  RecordFile user_file(fs, FileId::kUserFile, Links::kFollow);
  RecordFile scratch_file(fs, FileId::kScratchFile, Links::kRefuse);
  EXPECT_FALSE(user_file.OpenExisting("USERS.DAT"));
  Copy copy;
  copy.error =
      CopyRankedUsers(user_file, scratch_file, "TOP.TMP", FileStamp{}, &copy.reading);

  // Taken before the error is looked at, so that a test can see what a failed copy left behind.
  copy.scratch = fs.Find("TOP.TMP")->bytes;
  // The totals of the same records, as the totals pass makes them.
  if (!copy.error) {
    Totals totals;
    RecordDigest digest;
    RunError summed = SumTotals(user_file, "USERS.DAT", &totals, &digest);
    EXPECT_EQ(summed.number, copy.reading.totals_fault.number);
    EXPECT_EQ(summed.where, copy.reading.totals_fault.where);
    if (!summed) {
      EXPECT_EQ(copy.reading.totals.uploaded_bytes, totals.uploaded_bytes);
      EXPECT_EQ(copy.reading.totals.downloaded_bytes, totals.downloaded_bytes);
      EXPECT_EQ(copy.reading.totals.uploaded_files, totals.uploaded_files);
      EXPECT_EQ(copy.reading.totals.downloaded_files, totals.downloaded_files);
      EXPECT_EQ(copy.reading.totals.calls, totals.calls);
      EXPECT_EQ(copy.reading.totals.messages, totals.messages);
      EXPECT_TRUE(copy.reading.digest == digest);
    }
    EXPECT_TRUE(copy.reading.Still());
    EXPECT_FALSE(user_file.Close());
  }
  EXPECT_EQ(fs.Find("USERS.DAT")->writes, 0u);
  // Asked after a success only: on a failure CopyOf does not close `user_file` itself.
  if (!copy.error) {
    EXPECT_EQ(fs.open_handles(), 0u);
  }
  return copy;
}

TEST(CopyRankedUsersTest, CopiesExactlyTheRecordsWithFlagZero) {
  // Fills follow the position: flags {1, 0, 255, 0} make records a to d, of which b and d are
  // copied.
  const struct {
    const char* what;
    std::vector<uint8_t> flags;
    std::string copied;  // the fills of the copied records
  } kCases[] = {
      {"all ranked", {0, 0, 0}, "abc"},
      {"none ranked", {1, 255}, ""},
      {"first and third out", {1, 0, 255, 0}, "bd"},
      {"one user", {0}, "a"},
  };
  for (const auto& c : kCases) {
    std::string users, expected;
    for (size_t i = 0; i < c.flags.size(); ++i) {
      users += Record(static_cast<char>('a' + i), c.flags[i]);
    }
    for (char fill : c.copied) expected += Record(fill, 0);
    Copy copy = CopyOf(users);
    EXPECT_FALSE(copy.error) << c.what;
    EXPECT_EQ(copy.scratch, expected) << c.what;
  }
}

TEST(CopyRankedUsersTest, ReplacesAnOldScratchFile) {
  std::string users = Record('a', 0) + Record('b', 0) + Record('c', 0);
  // Fifty old records against three new ones: an old file not emptied first would leave 47 after
  // the copy.
  Copy copy = CopyOf(users, std::string(50 * kRecordSize, 'o'));
  EXPECT_EQ(copy.scratch, users);
}

TEST(CopyRankedUsersTest, EmptyAndTruncatedUserFilesGive100) {
  Copy empty = CopyOf("");
  EXPECT_EQ(empty.error.number, kReadShort);
  EXPECT_EQ(empty.scratch, "");
  // Three whole records, then 4 bytes that cannot make a fourth: the pass fails there, with a and
  // c copied and b left out by its flag.
  Copy truncated = CopyOf(Record('a', 0) + Record('b', 1) + Record('c', 0) + "tail");
  EXPECT_EQ(truncated.error.number, kReadShort);
  EXPECT_EQ(truncated.error.where, 0x0103);
  EXPECT_EQ(truncated.scratch, Record('a', 0) + Record('c', 0));
}

}  // namespace
}  // namespace tallix
