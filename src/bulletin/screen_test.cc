#include "bulletin/screen.h"

#include <gtest/gtest.h>

#include <string>

namespace tallix {
namespace {

TEST(ScreenTest, TheSequencesOfTheBulletin) {
  const struct {
    std::string bytes;
    int row;
    std::string text;
  } kCases[] = {
      {"ab\r\ncd", 1, "cd"},
      {"\x1b[3;5Hxy", 2, "    xy"},
      {"\x1b[HA", 0, "A"},                               // no numbers: row 1, column 1
      {"a\x1b[3Cb", 0, "a   b"},                         // forward 3
      {"a\x1b[Cb", 0, "a b"},                            // forward 1
      {"\x1b[99;99Hz", 24, std::string(79, ' ') + "z"},  // clamped
      {"abc\x1b[s\r\n\x1b[udef", 0, "abcdef"},  // a saved place outlives a line end
      {"abc\x1b[2Jd", 0, "   d"},               // cleared, the cursor where it was
      {"x\x1b[5mq\x1b[?25lr", 0, "xqr"},        // other sequences show nothing
      {"a\x07\x08\tb", 0, "ab"},                // nor other control bytes
      {"abc\x1b[2Dx", 0, "axc"},                // back 2
      {"\x1b[5;1H\x1b[2Ax\x1b[9Dy", 2, "y"},    // up 2, back to column 1
      {"x\x1b[3By", 3, " y"},                   // down 3
      {"\x82\xdb\xff", 0, "\x82\xdb\xff"},      // CP437 bytes stand as they are
  };
  for (const auto& c : kCases) {
    Screen screen = Screen::Shown(c.bytes);
    EXPECT_EQ(screen.RowText(c.row), c.text) << c.bytes;
  }
}

TEST(ScreenTest, ColoursFollowTheSelectedAttributes) {
  Screen screen = Screen::Shown("\x1b[40m\x1b[2J\x1b[36ma\x1b[0;34mb\x1b[1mc\x1b[0md");
  EXPECT_EQ(screen.At(0, 0).foreground, 6);
  EXPECT_EQ(screen.At(0, 0).background, 0);
  EXPECT_EQ(screen.At(0, 1).foreground, 4);
  EXPECT_EQ(screen.At(0, 1).background, Cell::kDefault);  // 0 resets the background too
  EXPECT_TRUE(screen.At(0, 2).bright);
  EXPECT_EQ(screen.At(0, 3).foreground, Cell::kDefault);
  EXPECT_FALSE(screen.At(0, 3).bright);
  // The clear took the black background of its moment.
  EXPECT_EQ(screen.At(5, 5).background, 0);
}

TEST(ScreenTest, ColumnEightyWrapsOnlyAtTheNextCharacter) {
  std::string row(80, 'x');
  Screen full = Screen::Shown(row + "\r\nnext");
  EXPECT_EQ(full.RowText(0), row);
  EXPECT_EQ(full.RowText(1), "next");  // a line end after column 80: no blank row
  Screen over = Screen::Shown(row + "yz");
  EXPECT_EQ(over.RowText(1), "yz");
  Screen no_wrap = Screen::Shown("\x1b[?7l" + row + "yz");
  EXPECT_EQ(no_wrap.RowText(0), std::string(79, 'x') + "z");
  EXPECT_EQ(no_wrap.UsedRows(), 1);
}

TEST(ScreenTest, ALineEndOnTheLastRowScrolls) {
  std::string bytes;
  for (int i = 1; i <= 26; ++i) bytes += "row " + std::to_string(i) + "\r\n";
  Screen screen = Screen::Shown(bytes);
  EXPECT_EQ(screen.RowText(0), "row 3");
  EXPECT_EQ(screen.RowText(23), "row 26");
  EXPECT_EQ(screen.RowText(24), "");
  EXPECT_EQ(screen.UsedRows(), 24);
}

}  // namespace
}  // namespace tallix
