/*
 * Small arts are run through ReadLogo, and the tests check the cells it fills or the refusal it
 * gives. Accepted arts mostly go on to ExpectHeaderShowsTheLogo, which builds the header with
 * LogoHeaderChunks, plays its bytes through Screen and compares the result cell by cell with the
 * logo and with today's header. Cells are indexed from 0, while escape sequences and refusals
 * count rows and columns from 1. A default Cell stands for a place the art never drew.
 */
#include "bulletin/logo.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "bulletin/sauce.h"

namespace tallix {
namespace {

std::string Lines(const std::vector<std::string>& chunks) {
  std::string bytes;
  for (const std::string& chunk : chunks) bytes += chunk + "\r\n";
  return bytes;
}

// The header without a logo, the reference for the rows below the art.
std::string TodaysHeader() {
  std::vector<std::string> chunks;
  for (int i = 0; i < kHeaderChunks; ++i) chunks.push_back(HeaderChunk(i));
  return Lines(chunks);
}

// The header's rules with the logo in place, and the screen it leaves: the
// logo's cells in rows 1 to 4 (those it never drew as the header's clear left
// them), today's rows 5 to 9, nothing below.
void ExpectHeaderShowsTheLogo(const Logo& logo) {
  std::vector<std::string> chunks = LogoHeaderChunks(logo);
  // Stops here on a short list, since the checks below index the first chunk and count back from
  // the last.
  ASSERT_GE(chunks.size(), 9u);
  for (size_t i = 0; i < chunks.size(); ++i) {
    const std::string& chunk = chunks[i];
    EXPECT_LE(chunk.size(), 79u) << i;
    EXPECT_EQ(chunk.find_first_of("\r\n"), std::string::npos) << i;
    // Every chunk but the first begins by restoring the cursor, and every chunk but the last ends
    // by saving it. The line end between two chunks therefore moves the cursor only until the next
    // chunk puts it back.
    EXPECT_EQ(chunk.substr(0, 3) == "\x1b[u", i > 0) << i;
    EXPECT_EQ(chunk.substr(chunk.size() - 3) == "\x1b[s", i + 1 < chunks.size()) << i;
  }
  // The black background comes before the clear, so the cleared cells take it; that is why
  // `cleared` below has background 0.
  EXPECT_EQ(chunks[0].substr(0, 14), "\x1b[?7h\x1b[40m\x1b[2J");
  // Matched from the end, because the number of chunks the logo takes can vary.
  for (int i = 5; i < kHeaderChunks; ++i)
    EXPECT_EQ(chunks[chunks.size() - kHeaderChunks + i], HeaderChunk(i)) << i;

  std::string header = Lines(chunks);
  Screen shown = Screen::Shown(header);
  Screen today = Screen::Shown(TodaysHeader());
  Cell cleared;
  cleared.background = 0;
  for (int row = 0; row < Screen::kRows; ++row) {
    for (int column = 0; column < Screen::kColumns; ++column) {
      const Cell& cell = shown.At(row, column);
      if (row < kLogoRows && column < kLogoColumns) {
        const Cell& art = logo.cells[row][column];
        EXPECT_EQ(cell, art == Cell{} ? cleared : art) << row << "," << column;
      } else if (row < kLogoRows || row >= 9) {
        EXPECT_EQ(cell, cleared) << row << "," << column;
      } else {
        EXPECT_EQ(cell, today.At(row, column)) << row << "," << column;
      }
    }
  }
  // The inner line ends leave no mark.
  std::string joined;
  for (const std::string& chunk : chunks) joined += chunk;
  // Joined without line ends, the chunks must draw the same nine rows.
  Screen unbroken = Screen::Shown(joined);
  for (int row = 0; row < 9; ++row)
    for (int column = 0; column < Screen::kColumns; ++column)
      ASSERT_EQ(unbroken.At(row, column), shown.At(row, column)) << row << "," << column;
}

TEST(LogoTest, ArtThatFitsWithColoursMovesAndARecord) {
  // The last line draws E in column 79, goes to row 4, column 1, then up one and right five. "up"
  // lands in cells 5 and 6 of row index 2, and one step back lets k replace the p. The cursor is
  // saved at cell 7, "last" is drawn from cell 9 of the row below, and the restore puts "!" in
  // cell 7.
  std::string art =
      "\x1b[0m\x1b[1;36m\xdb\xdb\x1b[3C\x1b[0;35;44mtag\x1b[0m\r\n"
      "\x1b[2C\x1b[33m\xb0\xb1\xb2 \x1b[40m  \x1b[37mx\r\n"
      "\r\n"
      "\x1b[78C\x1b[1;31mE\x1b[4;1H\x1b[A\x1b[5Cup\x1b[Dk\x1b[s\x1b[4;10Hlast\x1b[u!\r\n";
  std::string file =
      art + SauceTrailer({"my logo", "sysop", "board", 2027, 1, 3, art.size()});
  Logo logo;
  LogoRefusal refusal = ReadLogo(file, &logo);
  ASSERT_FALSE(refusal) << refusal.Words();
  EXPECT_EQ(logo.cells[0][0].byte, 0xdb);
  EXPECT_TRUE(logo.cells[0][0].bright);
  EXPECT_EQ(logo.cells[0][0].foreground, 6);
  EXPECT_EQ(logo.cells[0][2], Cell{});  // moved over
  EXPECT_EQ(logo.cells[0][5].byte, 't');
  EXPECT_EQ(logo.cells[0][5].background, 4);
  EXPECT_FALSE(logo.cells[0][5].bright);
  EXPECT_EQ(logo.cells[1][5].byte, ' ');  // a blank drawn in a colour is drawn
  EXPECT_EQ(logo.cells[1][6].background, 0);
  EXPECT_EQ(logo.cells[3][78].byte, 'E');
  EXPECT_EQ(logo.cells[2][5].byte, 'u');
  EXPECT_EQ(logo.cells[2][6].byte, 'k');
  EXPECT_EQ(logo.cells[2][7].byte, '!');
  EXPECT_EQ(logo.cells[3][9].byte, 'l');
  ExpectHeaderShowsTheLogo(logo);
}

// The hardest case for the 79-byte limit: neighbouring cells seldom share colours, so the header
// has to change them almost everywhere. The fixed seed makes a failure repeatable.
TEST(LogoTest, EveryCellDrawnInItsOwnColoursStillKeepsTheRules) {
  std::mt19937 random(36);
  std::string art;
  for (int row = 0; row < kLogoRows; ++row) {
    art += "\x1b[" + std::to_string(row + 1) + ";1H";
    for (int column = 0; column < kLogoColumns; ++column) {
      // Starting from a reset keeps brightness from carrying over from the cell before.
      art += "\x1b[0";
      if (random() % 2) art += ";1";
      art += ";" + std::to_string(30 + random() % 8) + ";" +
             std::to_string(40 + random() % 8);
      // Gives 33 to 255, so no control byte or space is drawn; 127 is swapped for "~" below.
      char byte = static_cast<char>(33 + random() % 223);
      art += "m" + std::string(1, byte == '\x7f' ? '~' : byte);
    }
  }
  Logo logo;
  LogoRefusal refusal = ReadLogo(art, &logo);
  ASSERT_FALSE(refusal) << refusal.Words();
  ExpectHeaderShowsTheLogo(logo);
}

TEST(LogoTest, SmallArtsKeepTheirCells) {
  const std::string_view kArts[] = {
      "\x1b[0m\r\n\x1a",   // none: rows 1 to 4 blank
      "\x1b[41mX",         // the opening's black background changed first
      "a\x1b[Cb\x1b[2Cc",  // moves of one and two
      "\x1b[1;33mB\x1b[22mn\x1b[39md\x1b[0m",  // bright off, the terminal's own colour
      "\x1b[44m \x1b[49m \x1b[40m ",           // blanks in colours
      "\x1b[4;79H\x1b[1;37;45m\xdb",           // the last cell of the logo
  };
  for (std::string_view art : kArts) {
    // Names the art in a failure, which would otherwise show only a line of the shared helper.
    SCOPED_TRACE(std::string(art));
    Logo logo;
    ASSERT_FALSE(ReadLogo(art, &logo));
    ExpectHeaderShowsTheLogo(logo);
  }
}

TEST(LogoTest, ArtThatDoesNotFitIsRefusedInWords) {
  using Why = LogoRefusal::Why;
  // Row and column tell where the cursor stood when the refused bytes came: after 79 "=" the "+"
  // falls on column 80, and after "x" the blink sequence is reported at column 2. Placing the
  // cursor outside the logo is not refused in itself: at row 25 it is the line end that is
  // refused, as a scroll.
  const struct {
    std::string art;
    Why why;
    int row, column;
    std::string_view words;
  } kCases[] = {
      {"a\r\nb\r\nc\r\nd\r\ne", Why::kOutside, 5, 1,
       "the logo draws at row 5, column 1: it may draw on rows 1 to 4, columns 1 to 79"},
      {std::string(79, '=') + "+", Why::kOutside, 1, 80,
       "the logo draws at row 1, column 80: it may draw on rows 1 to 4, columns 1 to 79"},
      {"\x1b[3;80H|", Why::kOutside, 3, 80, "the logo draws at row 3, column 80"},
      {"\x1b[2Jart", Why::kClears, 1, 1,
       "the logo clears the screen at row 1, column 1: the header clears it itself"},
      {"ab\x1b[J", Why::kClears, 1, 3, "the logo clears the screen at row 1, column 3"},
      {"\x1b[25;1H\r\n", Why::kScrolls, 25, 1,
       "the logo scrolls the screen at row 25, column 1: it may draw on rows 1 to 4 "
       "only"},
      {"x\x1b[5mblink", Why::kUnknown, 1, 2,
       "the logo holds ESC[5m at row 1, column 2, which tallix does not show: it takes "
       "places (ESC[r;cH), moves (ESC[nA, B, C, D), colours (ESC[...m), ESC[s, ESC[u and "
       "line ends"},
      {"\x1b[K", Why::kUnknown, 1, 1, "the logo holds ESC[K at row 1, column 1"},
      {"\x1b[?25l", Why::kUnknown, 1, 1, "the logo holds ESC[?25l at row 1"},
      {"\x1b(B", Why::kUnknown, 1, 1, "the logo holds ESC( at row 1"},
      {"a\tb", Why::kUnknown, 1, 2, "the logo holds <09> at row 1, column 2"},
      {"ok\x1b[1;3", Why::kUnknown, 1, 3, "the logo holds ESC[1;3 at row 1, column 3"},
  };
  for (const auto& c : kCases) {
    Logo logo;
    LogoRefusal refusal = ReadLogo(c.art, &logo);
    EXPECT_EQ(refusal.why, c.why) << c.art;
    EXPECT_EQ(refusal.row, c.row) << c.art;
    EXPECT_EQ(refusal.column, c.column) << c.art;
    // Only the beginning is compared, so a case may give just the part that matters to it.
    EXPECT_EQ(refusal.Words().substr(0, c.words.size()), c.words) << c.art;
  }
}

TEST(LogoTest, WhatFollowsTheCtrlZIsNoPartOfTheArt) {
  Logo logo;
  // The clear and ESC[5m would each be refused within the art, so acceptance shows that reading
  // stopped at the Ctrl-Z.
  EXPECT_FALSE(ReadLogo("art\x1a\x1b[2J\x1b[5m", &logo));
  EXPECT_EQ(logo.cells[0][2].byte, 't');
  // A record saved without its Ctrl-Z goes too.
  std::string record = SauceTrailer({"t", "a", "g", 2027, 1, 1, 3}).substr(1);
  EXPECT_FALSE(ReadLogo("art" + record, &logo));
  // The cell right after "art" is still undrawn, so no byte of the record was taken as art.
  EXPECT_EQ(logo.cells[0][3], Cell{});
}

}  // namespace
}  // namespace tallix
