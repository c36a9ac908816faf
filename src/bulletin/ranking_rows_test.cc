#include "bulletin/ranking_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/board.h"
#include "testing/memory_file_system.h"
#include "testing/string_sink.h"

namespace tallix {
namespace {

struct User {
  std::string name;
  double uploaded;
  double downloaded;
};

// Rows written for `users` (in TOP.TMP order), ranked with the given
// positions; returns the bytes of the rows.
std::string Rows(const std::vector<User>& users, const std::vector<uint32_t>& up,
                 const std::vector<uint32_t>& down, MemoryFileSystem* fs = nullptr) {
  MemoryFileSystem own;
  if (fs == nullptr) fs = &own;
  std::string scratch;
  for (const User& user : users)
    scratch += RecordBytes(RecordOf({user.name, user.uploaded, user.downloaded}));
  fs->AddFile("TOP.TMP", scratch);
  // Equal keys keep the order offered, so the tables rank as listed.
  RankTable upload, download;
  for (uint32_t p : up) upload.Offer(0, p);
  for (uint32_t p : down) download.Offer(0, p);

  RecordFile scratch_file(*fs, FileId::kScratchFile, Links::kRefuse);
  BulletinWriter writer(*fs);
  EXPECT_FALSE(writer.Create("ANS"));
  EXPECT_FALSE(
      WriteRankingRows(writer, scratch_file, "TOP.TMP", upload, download, users.size()));
  EXPECT_FALSE(writer.Close());
  return fs->Find("ANS")->bytes;
}

TEST(RankingRowsTest, ExactBytesOfARow) {
  std::vector<User> users(10, User{"Filler", 1, 1});
  users[0] = {"Lone Byte", 961025852, 7};
  users[1] = {"Crimson Hacker", 3, 780595551};
  std::vector<uint32_t> up = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  std::vector<uint32_t> down = {2, 1, 3, 4, 5, 6, 7, 8, 9, 10};
  std::vector<std::string> lines = Lines(Rows(users, up, down));
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[0],
            "\x1b[37m  01\x1b[0;34m|\x1b[0;37m Lone Byte                961025852 "
            "\x1b[0;34m|\x1b[0;37m Crimson Hacker           780595551 \x1b[0;34m|");
  EXPECT_EQ(lines[0].size() + 2, 121u);
  EXPECT_EQ(
      Visible(lines[9]),
      "  10| Filler                           1 | Filler                           1 |");
}

TEST(RankingRowsTest, ColumnsForNamesAndCountsOfEveryWidth) {
  const struct {
    const char* what;
    std::string name;
    double bytes;
    int bar42, bar79;  // columns of the middle and right bars, from 1
  } kCases[] = {
      {"empty name", "", 5, 42, 79},
      {"20-character name", std::string(20, 'n'), 5, 42, 79},
      {"25-character name in both halves", std::string(25, 'n'), 5, 47, 89},
      {"9-character count", "x", 123456789, 42, 79},
      {"12-character count", "x", 123456789012.0, 45, 82},
      {"negative zero", "x", -0.0, 42, 79},
  };
  for (const auto& c : kCases) {
    std::vector<User> users(10, User{"u", 1, 1});
    users[0] = {c.name, c.bytes, 2};
    std::vector<uint32_t> order = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    std::string row = Visible(Lines(Rows(users, order, order))[0]);
    EXPECT_EQ(row.find('|'), 4u) << c.what;
    EXPECT_EQ(row.find('|', 5), static_cast<size_t>(c.bar42 - 1)) << c.what;
    EXPECT_EQ(row.rfind('|'), static_cast<size_t>(c.bar79 - 1)) << c.what;
  }
}

TEST(RankingRowsTest, RanksPastTheRankedUsersAreEmptyHalves) {
  std::vector<User> users = {{"Only", 10, 20}, {"Two", 5, 30}};
  MemoryFileSystem fs;
  std::vector<std::string> lines = Lines(Rows(users, {1, 2}, {2, 1}, &fs));
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(
      Visible(lines[1]),
      "  02| Two                              5 | Only                            20 |");
  for (int i = 2; i < 10; ++i) {
    std::string expected = "  " + std::string(i + 1 < 10 ? "0" : "") +
                           std::to_string(i + 1) + "| " + std::string(34, ' ') + " | " +
                           std::string(34, ' ') + " |";
    EXPECT_EQ(Visible(lines[i]), expected) << i;
    EXPECT_EQ(lines[i].size() + 2, 121u);
  }
  // Ten opens of TOP.TMP, but only four fetches: one seek and one read each.
  int opens = 0, seeks = 0, reads = 0;
  for (const auto& call : fs.faults().log()) {
    if (call.path != "TOP.TMP") continue;
    opens += call.op == HostOp::kOpen;
    seeks += call.op == HostOp::kSeek;
    reads += call.op == HostOp::kRead;
  }
  EXPECT_EQ(opens, 10);
  EXPECT_EQ(seeks, 4);
  EXPECT_EQ(reads, 4);
}

TEST(RankingRowsTest, ControlBytesInNamesShowAsQuestionMarks) {
  std::string hostile =
      std::string("\x1b[2J\r\n\b\t\x1a", 10) + std::string(1, '\0') + "\xdb";
  EXPECT_EQ(ShownName(hostile), std::string("?[2J?????") + "??\xdb");
  std::vector<User> users = {{hostile, 9, 9}};
  std::string row = Lines(Rows(users, {1}, {1}))[0];
  EXPECT_EQ(Visible(row),
            "  01| ?[2J???????\xdb                     9 | ?[2J???????\xdb               "
            "      9 |");
}

TEST(RankingRowsTest, AFailedFetchEndsTheRows) {
  MemoryFileSystem fs;
  std::vector<User> users(10, User{"u", 1, 1});
  std::string scratch(10 * kRecordSize, '\0');
  fs.AddFile("TOP.TMP", scratch);
  RankTable upload, download;
  for (uint32_t p = 1; p <= 10; ++p) {
    upload.Offer(0, p);
    download.Offer(0, p == 3 ? 11u : p);  // names a record past the end
  }
  RecordFile scratch_file(fs, FileId::kScratchFile, Links::kRefuse);
  BulletinWriter writer(fs);
  ASSERT_FALSE(writer.Create("ANS"));
  Error error = WriteRankingRows(writer, scratch_file, "TOP.TMP", upload, download, 10);
  EXPECT_EQ(error.number, kReadShort);
  EXPECT_EQ(error.where, 0x0203);
}

}  // namespace
}  // namespace tallix
