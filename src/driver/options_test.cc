/*
 * Pins down how ParseArgs reads a command line: which problem it reports, which argument it
 * blames, and what options it leaves when all is well. ParseArgs works on plain vectors and
 * touches no file, so the cases need no directory or setup, and paths in them need not exist. The
 * refused lines run through one table; the accepted ones are checked field by field, with and
 * without options already set by the board.
 */
#include "driver/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tallix {
namespace {

// Brackets keep empty arguments visible in a failure message: {"A", ""} prints as [A][], and no
// arguments at all as nothing.
std::string Describe(const std::vector<std::string>& args) {
  std::string line;
  for (const std::string& arg : args) line += "[" + arg + "]";
  return line;
}

// Several rows depend on the order of checks. In {"A", "B", "-x"} the directories are counted only
// after the loop, when -x is already recorded and kMoreThanOne can't replace it. For
// {"--retry-minutes", "-1", "A"} the -1 is taken as the value and refused for its '-', yet the
// culprit is the option.
TEST(OptionsTest, CommandLinesThatAreNoRun) {
  const struct {
    std::vector<std::string> args;
    ArgsProblem problem;
    const char* culprit;
  } kCases[] = {
      {{}, ArgsProblem::kNoDirectory, ""},
      {{""}, ArgsProblem::kNoDirectory, ""},
      {{"--periods"}, ArgsProblem::kNoDirectory, ""},
      {{"A", "B"}, ArgsProblem::kMoreThanOne, "B"},
      {{"", "A"}, ArgsProblem::kMoreThanOne, "A"},
      {{"A", ""}, ArgsProblem::kMoreThanOne, ""},
      {{"--help", "A"}, ArgsProblem::kAloneOnly, "--help"},
      {{"A", "--version"}, ArgsProblem::kAloneOnly, "--version"},
      {{"-v"}, ArgsProblem::kUnknownOption, "-v"},
      {{"A", "--bogus"}, ArgsProblem::kUnknownOption, "--bogus"},
      {{"A", "B", "-x"}, ArgsProblem::kUnknownOption, "-x"},  // named whatever else
      {{"--PERIODS", "A"}, ArgsProblem::kUnknownOption, "--PERIODS"},
      {{"--periods=1", "A"}, ArgsProblem::kUnknownOption, "--periods=1"},
      {{"--no-periods=1", "A"}, ArgsProblem::kUnknownOption, "--no-periods=1"},
      {{"--no-show", "A"}, ArgsProblem::kUnknownOption, "--no-show"},  // no board's flag
      {{"--no-board-name", "A"}, ArgsProblem::kUnknownOption, "--no-board-name"},
      {{"--no-", "A"}, ArgsProblem::kUnknownOption, "--no-"},
      {{"A", "--board-name"}, ArgsProblem::kMissingValue, "--board-name"},
      {{"--retry-minutes", "x", "A"}, ArgsProblem::kBadValue, "--retry-minutes"},
      {{"--retry-minutes=1441", "A"}, ArgsProblem::kBadValue, "--retry-minutes=1441"},
      {{"--retry-minutes=", "A"}, ArgsProblem::kBadValue, "--retry-minutes="},
      {{"--retry-minutes", "-1", "A"}, ArgsProblem::kBadValue, "--retry-minutes"},
  };
  for (const auto& c : kCases) {
    ParsedArgs parsed = ParseArgs(c.args);
    EXPECT_EQ(parsed.problem, c.problem) << Describe(c.args);
    EXPECT_EQ(parsed.culprit, c.culprit) << Describe(c.args);
  }
}

TEST(OptionsTest, OptionsStandAnywhereAndTakeTheirValues) {
  // The name begins with '-' on purpose: the argument after --board-name is consumed unread, so it
  // never reaches the test for unknown options.
  ParsedArgs parsed = ParseArgs({"--periods", "/srv/bbs/DATA", "--board-name",
                                 "-Owl's Nest-", "--html", "--retry-minutes=90"});
  ASSERT_EQ(parsed.problem, ArgsProblem::kNone) << parsed.culprit;
  const Options& o = parsed.options;
  EXPECT_EQ(o.data_dir, "/srv/bbs/DATA");
  EXPECT_TRUE(o.periods);
  EXPECT_TRUE(o.html);
  EXPECT_FALSE(o.ascii);
  EXPECT_FALSE(o.show);
  EXPECT_EQ(o.board_name, "-Owl's Nest-");  // a value, though it begins with '-'
  EXPECT_EQ(o.retry_minutes, 90);

  ParsedArgs plain = ParseArgs({"C:\\SX\\DATA"});
  ASSERT_EQ(plain.problem, ArgsProblem::kNone);
  EXPECT_EQ(plain.options.data_dir, "C:\\SX\\DATA");
  EXPECT_FALSE(plain.options.periods || plain.options.ascii || plain.options.html ||
               plain.options.show);
  EXPECT_EQ(plain.options.board_name, "");
  // -1 is outside the 0 to 1440 that the option accepts, so it can only mean that no value was
  // given.
  EXPECT_EQ(plain.options.retry_minutes, -1);
}

TEST(OptionsTest, ABoardsFlagIsTurnedOffForOneRun) {
  Options board;  // as TALLIX.CFG left them
  board.periods = board.ascii = board.html = true;
  ParsedArgs parsed = ParseArgs({"--no-periods", "A", "--no-html"}, board);
  ASSERT_EQ(parsed.problem, ArgsProblem::kNone) << parsed.culprit;
  EXPECT_FALSE(parsed.options.periods);
  EXPECT_FALSE(parsed.options.html);
  // Still on from the base: ParseArgs starts from a copy of it and changes only what the line
  // names.
  EXPECT_TRUE(parsed.options.ascii);
  // The last word of the line holds, as for a value.
  EXPECT_TRUE(ParseArgs({"--no-ascii", "--ascii", "A"}, Options()).options.ascii);
  EXPECT_FALSE(ParseArgs({"--ascii", "--no-ascii", "A"}, board).options.ascii);
}

}  // namespace
}  // namespace tallix
