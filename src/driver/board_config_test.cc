/*
 * Feeds configuration texts to ParseBoardConfig and checks the options, the line numbers and the
 * wording of each problem. One test takes a whole valid file, one a table of texts that must be
 * refused without changing the configuration, and the last passes the parsed options on to
 * ParseArgs as its starting values. No file is read here.
 */
#include "driver/board_config.h"

#include <gtest/gtest.h>

#include <string>

namespace tallix {
namespace {

// The text mixes both line ends, a UTF-8 mark, a tab, trailing blanks and a last line without an
// end.
TEST(BoardConfigTest, TakesEveryOptionOfABoardWithCommentsAndEitherLineEnd) {
  BoardConfig config;
  BoardConfigProblem problem = ParseBoardConfig(
      "\xEF\xBB\xBF; Night Owl\r\n"
      "# nightly\n"
      "\n"
      "  periods = yes\r\n"
      "ascii=no\n"
      "html =\tyes  \r\n"
      "board-name = Night Owl BBS\r\n"
      "retry-minutes = 10",
      &config);
  ASSERT_FALSE(problem) << problem.line << ": " << problem.what;
  EXPECT_TRUE(config.options.periods);
  EXPECT_FALSE(config.options.ascii);
  EXPECT_TRUE(config.options.html);
  EXPECT_FALSE(config.options.show);
  EXPECT_EQ(config.options.board_name, "Night Owl BBS");
  EXPECT_EQ(config.options.retry_minutes, 10);
  ASSERT_EQ(config.set.size(), 5u);
  EXPECT_EQ(config.set[0].row->key, "periods");
  EXPECT_EQ(config.set[0].line, 4);
  EXPECT_EQ(config.set[4].row->key, "retry-minutes");
  EXPECT_EQ(config.set[4].line, 8);
}

TEST(BoardConfigTest, NamesTheLineAndWhatIsWrongWithIt) {
  const std::string kLong(kMaxBoardConfigLine + 1, 'x');
  const struct {
    std::string text;
    int line;
    std::string what;
  } kCases[] = {
      {"periods = yes\nperiods\n", 2, "\"periods\" is not key = value"},
      {"= yes\n", 1, "\"= yes\" is not key = value"},
      {"period = yes\n", 1, "unknown key \"period\" (did you mean periods?)"},
      {"PERIODS = yes\n", 1, "unknown key \"PERIODS\" (did you mean periods?)"},
      {"colour = red\n", 1, "unknown key \"colour\""},
      {"show = yes\n", 1, "unknown key \"show\" (--show is for one run only)"},
      {"settings = yes\n", 1,
       "unknown key \"settings\" (--settings is for one run only)"},
      {"periods = 1\n", 1, "periods takes yes or no, not \"1\""},
      {"ascii =\n", 1, "ascii takes yes or no, not \"\""},
      {"retry-minutes = 1441\n", 1,
       "retry-minutes takes a whole number of minutes from 0 to 1440, not \"1441\""},
      {"retry-minutes = -1\n", 1,
       "retry-minutes takes a whole number of minutes from 0 to 1440, not \"-1\""},
      {"board-name =\n", 1, "board-name takes a name of 1 to 29 characters, not \"\""},
      {"board-name = " + std::string(30, 'N') + "\n", 1,
       "board-name takes a name of 1 to 29 characters, not \"" + std::string(30, 'N') +
           "\""},
      {"html = yes\r\n\r\nhtml = no\r\n", 3, "html is set twice, here and on line 1"},
      {"board-name = A\x1b]0;x\x07\n", 1, "the line holds a control character (byte 27)"},
      {"; \x7f\n", 1, "the line holds a control character (byte 127)"},
      {"periods = yes\n" + kLong, 2, "the line is longer than 255 characters"},
      {std::string(kMaxBoardConfigBytes + 1, '\n'), 0,
       "the file is larger than 16384 bytes"},
  };
  for (const auto& c : kCases) {
    // A fresh config for each case, so that nothing an earlier case set could hide a change.
    BoardConfig config;
    BoardConfigProblem problem = ParseBoardConfig(c.text, &config);
    EXPECT_EQ(problem.line, c.line) << c.text;
    EXPECT_EQ(problem.what, c.what) << c.text;
    // A file that is no configuration sets nothing.
    EXPECT_TRUE(config.set.empty()) << c.text;
    // Some cases have a valid periods or html line before the bad one; these values must not reach
    // the caller either.
    EXPECT_FALSE(config.options.periods || config.options.html) << c.text;
  }
}

TEST(BoardConfigTest, TheCommandLineGoesOverTheFile) {
  BoardConfig config;
  ASSERT_FALSE(ParseBoardConfig("board-name = Night Owl\nretry-minutes = 3\n", &config));
  // The file's options are the base that the arguments change: board-name is replaced, while
  // retry-minutes stays 3 because no argument names it.
  ParsedArgs parsed =
      ParseArgs({"DATA", "--board-name=Day Owl", "--ascii"}, config.options);
  ASSERT_EQ(parsed.problem, ArgsProblem::kNone);
  EXPECT_EQ(parsed.options.board_name, "Day Owl");
  EXPECT_EQ(parsed.options.retry_minutes, 3);
  EXPECT_TRUE(parsed.options.ascii);
  EXPECT_EQ(parsed.options.data_dir, "DATA");
  // `given` holds the two options from the arguments, not the directory or what the file set.
  ASSERT_EQ(parsed.given.size(), 2u);
  EXPECT_EQ(parsed.given[0]->key, "board-name");
}

}  // namespace
}  // namespace tallix
