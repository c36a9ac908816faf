/*
 * Checks the box byte by byte and at the limits of its fields. Each test fills a Totals and passes
 * it to Box, which writes the box to a file in memory and returns it split into lines, colour
 * sequences included; Visible is applied where only the columns count.
 */
#include "bulletin/totals_box.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/board.h"
#include "testing/memory_file_system.h"

namespace tallix {
namespace {

std::vector<std::string> Box(const Totals& totals) {
  MemoryFileSystem fs;
  BulletinWriter writer(fs);
  EXPECT_FALSE(writer.Create("ANS"));
  EXPECT_FALSE(WriteTotalsBox(writer, totals));
  EXPECT_FALSE(writer.Close());
  std::string text = fs.Find("ANS")->bytes;
  std::vector<std::string> lines;
  size_t start = 0;
  // Each CR LF closes one entry: "a\r\nb" gives "a" here and "b" after the loop. A line end after
  // the last border would thus show up as a sixth, empty entry.
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  lines.push_back(text.substr(start));  // the last line has no line end
  return lines;
}

TEST(WriteTotalsBoxTest, ExactLines) {
  Totals totals{2259561710, 3601544885, 7611, 25774, 20448, 12564};
  std::vector<std::string> lines = Box(totals);
  // An ASSERT, since the checks below index up to lines[4].
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(
      lines[0],
      " .--^- ---- ------------ ---------- --- -^- ------------- ------------ ----- -'");
  EXPECT_EQ(lines[1],
            " | \x1b[0;37m TOTAL UPLOADED BYTES: 2259561710      TOTAL DOWNLOADED BYTES: "
            "3601544885   ");
  EXPECT_EQ(
      lines[2],
      "\x1b[34m | \x1b[0;37m TOTAL UPLOADED FILES: 7611            TOTAL DOWNLOADED "
      "FILES: 25774        ");
  EXPECT_EQ(lines[3],
            "\x1b[34m |\x1b[37m  TOTAL CALLS: 20448                    TOTAL MESS: 12564"
            "                 ");
  EXPECT_EQ(
      lines[4],
      " \x1b[34m`---- ---- ------------ -------- - --- ----------------- ------------ "
      "----- -");
}

TEST(WriteTotalsBoxTest, ByteFieldsHoldFifteenAndThirteenDigits) {
  // Over a petabyte up and ten terabytes down still end in column 79; one
  // digit more moves only what follows it on the bytes line.
  const struct {
    // 1e15 has 16 digits, one more than the first field, so the second TOTAL moves from column 43
    // to 44 and the width from 79 to 80. 1e13 has 14 digits and overruns only the second field, so
    // just the width grows.
    double uploaded, downloaded;
    size_t second_total;  // column of the second TOTAL, from 1
    size_t width;         // of the bytes line, in columns
  } kCases[] = {
      {999999999999999, 9999999999999, 43, 79},
      {1e15, 9999999999999, 44, 80},
      {999999999999999, 1e13, 43, 80},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> lines = Box(Totals{c.uploaded, c.downloaded, 0, 0, 0, 0});
    std::string bytes = Visible(lines[1]);
    EXPECT_EQ(bytes.find("TOTAL DOWNLOADED") + 1, c.second_total) << bytes;
    EXPECT_EQ(bytes.size(), c.width) << bytes;
    EXPECT_EQ(Visible(lines[2]).size(), 79u);
  }
}

TEST(WriteTotalsBoxTest, WideValuesPushTheLineRight) {
  // The text of 1e36 is 26 characters, its leading space included, and runs past the field of 15
  // without padding. The negative call count has 11 characters and still fits its field of 24, so
  // that line keeps its columns.
  Totals totals{1e36, 0, 0, 0, -2147483648LL, 0};
  std::vector<std::string> lines = Box(totals);
  EXPECT_EQ(
      lines[1],
      " | \x1b[0;37m TOTAL UPLOADED BYTES:  1.00000000000000004E+0036 TOTAL DOWNLOADED "
      "BYTES: 0            ");
  EXPECT_EQ(lines[3],
            "\x1b[34m |\x1b[37m  TOTAL CALLS: -2147483648              TOTAL MESS: 0"
            "                     ");
}

}  // namespace
}  // namespace tallix
