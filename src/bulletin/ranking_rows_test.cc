#include "bulletin/ranking_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bulletin/number_text.h"
#include "ranking/rank_table.h"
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
  RankedList uploads, downloads;
  EXPECT_FALSE(FetchRankedLists(scratch_file, "TOP.TMP", upload, download, users.size(),
                                &uploads, &downloads));
  BulletinWriter writer(*fs);
  EXPECT_FALSE(writer.Create("ANS"));
  EXPECT_FALSE(WriteListedRows(writer, uploads, downloads));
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

// The first `size` bytes of an endless "abc...xyz0123456789abc...": where a
// handle is cut shows at a glance.
std::string Handle(size_t size) {
  static const std::string kAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string handle;
  while (handle.size() < size) handle += kAlphabet;
  handle.resize(size);
  return handle;
}

// One user first in both tables: row 1 shows the same half twice.
std::string FirstRow(const std::string& name, double bytes) {
  std::vector<User> users(10, User{"u", 1, 1});
  users[0] = {name, bytes, bytes};
  std::vector<uint32_t> order = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  return Visible(Lines(Rows(users, order, order))[0]);
}

TEST(RankingRowsTest, EachHalfHoldsItsHandleAndItsCountIn34Columns) {
  const struct {
    size_t name_size;  // N
    double bytes;      // its text has L characters
    const char* half;  // the 34 columns (or more) of the half, as shown
    int right_bar;     // column of the right bar, from 1
  } kCases[] = {
      // N + L <= 30 and N <= 20, L <= 9: the fields of the old layout.
      {0, 7, "                                 7", 79},
      {20, 123456789, "abcdefghijklmnopqrst     123456789", 79},
      // A longer handle or a longer count now stays in the half.
      {21, 123456789, "abcdefghijklmnopqrstu    123456789", 79},
      {0, 1234567890, "                        1234567890", 79},
      {22, 1234567890, "abcdefghijklmnopqrstuv  1234567890", 79},
      {20, 123456789012.0, "abcdefghijklmnopqrst  123456789012", 79},
      // N + L = 33: one space, nothing cut.
      {24, 123456789, "abcdefghijklmnopqrstuvwx 123456789", 79},
      {23, 1234567890, "abcdefghijklmnopqrstuvw 1234567890", 79},
      {21, 123456789012.0, "abcdefghijklmnopqrstu 123456789012", 79},
      {20, 1099511627776.0, "abcdefghijklmnopqrst 1099511627776", 79},
      {32, 7, "abcdefghijklmnopqrstuvwxyz012345 7", 79},
      // N + L = 34: the handle loses its last byte.
      {25, 123456789, "abcdefghijklmnopqrstuvwx 123456789", 79},
      {24, 1234567890, "abcdefghijklmnopqrstuvw 1234567890", 79},
      {22, 123456789012.0, "abcdefghijklmnopqrstu 123456789012", 79},
      {21, 1099511627776.0, "abcdefghijklmnopqrst 1099511627776", 79},
      {33, 7, "abcdefghijklmnopqrstuvwxyz012345 7", 79},
      // Longer handles are cut to 33 - L.
      {33, 1234567890, "abcdefghijklmnopqrstuvw 1234567890", 79},
      {255, 7, "abcdefghijklmnopqrstuvwxyz012345 7", 79},
      {255, 1099511627776.0, "abcdefghijklmnopqrst 1099511627776", 79},
      {7, 1e36, "abcdefg  1.00000000000000004E+0036", 79},  // L = 26
      {8, 1e36, "abcdefg  1.00000000000000004E+0036", 79},
      {255, 1e36, "abcdefg  1.00000000000000004E+0036", 79},
      // L = 33 leaves no room for any of the handle.
      {0, 1e32, " 100000000000000005000000000000000", 79},
      {20, 1e32, " 100000000000000005000000000000000", 79},
      // Only a count longer than 33 moves the rest of the row right.
      {20, 1e34, " 9999999999999999460000000000000000", 81},
      {255, -9.99e35, " -998999999999999954000000000000000000", 87},
  };
  for (const auto& c : kCases) {
    std::string row = FirstRow(Handle(c.name_size), c.bytes);
    std::string half = c.half;
    EXPECT_EQ(row, "  01| " + half + " | " + half + " |")
        << "N = " << c.name_size << ", L = " << BytesText(c.bytes).size();
    EXPECT_EQ(row.rfind('|') + 1, static_cast<size_t>(c.right_bar)) << c.half;
  }
}

TEST(RankingRowsTest, ACutHandleShowsItsControlBytesAsQuestionMarks) {
  // 20 bytes stay beside a 13-character count; the 20th is a control byte,
  // the 21st starts an escape sequence that is cut off.
  std::string name = std::string("\x1b[5mFlash\r\nGordon\0\x1a\x07\x1b[0m of Node 2", 34);
  EXPECT_EQ(FirstRow(name, 1099511627776.0),
            "  01| ?[5mFlash??Gordon??? 1099511627776 | ?[5mFlash??Gordon??? "
            "1099511627776 |");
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
  EXPECT_EQ(ShownName("De\x7f\x7fl \x7e\x80"),
            "De??l \x7e\x80");  // DEL, not its neighbours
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
  RankedList uploads, downloads;
  RunError error = FetchRankedLists(scratch_file, "TOP.TMP", upload, download, 10,
                                    &uploads, &downloads);
  EXPECT_EQ(error.number, kReadShort);
  EXPECT_EQ(error.where, 0x0203);
}

}  // namespace
}  // namespace tallix
