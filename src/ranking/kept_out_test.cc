#include "ranking/kept_out.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "ranking/rank_table.h"
#include "testing/board.h"

namespace tallix {
namespace {

TEST(KeptOutTest, HandlesEqualButForAsciiCaseAndOuterSpaces) {
  const KeptOut kept_out({" SysOp ", "guest",
                          "\x8e"
                          "rger",
                          "   "});
  const struct {
    const char* handle;
    bool named;
  } kCases[] = {
      {"SysOp", true},
      {"sysop", true},
      {"SYSOP  ", true},
      {"  sysop", true},
      {"Sys Op", false},
      {"sysop2", false},
      {"GUEST", true},
      {"guest user", false},
      {"\x8e"
       "RGER",
       true},
      {"\x84"
       "rger",
       false},  // CP437's other letters keep their case
      {"", false},
      {"   ", false},
      {"gues", false},
  };
  for (const auto& c : kCases) EXPECT_EQ(kept_out.Named(c.handle), c.named) << c.handle;
  EXPECT_FALSE(KeptOut().Named("anyone"));
}

TEST(KeptOutTest, TheFlagOrTheName) {
  const KeptOut kept_out({"guest"});
  EXPECT_TRUE(kept_out(RecordOf({"Guest"})));
  EXPECT_TRUE(kept_out(RecordOf({"Flagged", 0, 0, 1})));
  EXPECT_FALSE(kept_out(RecordOf({"Caller"})));
  EXPECT_TRUE(KeptOut()(RecordOf({"Flagged", 0, 0, 2})));
  EXPECT_FALSE(KeptOut()(RecordOf({"Guest"})));
}

// The copy pass's picks: what each count field's all-time list holds, by
// the rule of every list (not kept out, figure above zero, largest first,
// ties in record order), and which records are copied to TOP.TMP.
TEST(KeptOutTest, TheCopyPassPicksAndTheCountLists) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  // name, ul, dl, flag, calls, files up, files down, messages
  const std::vector<BoardUser> users = {
      {"Ann", 0, 0, 0, 5, 0, 1, 0},      {"Bob", 0, 0, 0, 7, 2, 0, -1},
      {"sysop", 0, 0, 0, kMax, 9, 9, 9}, {"Cy", 0, 0, 0, 5, 2, kMax, 3},
      {"Flag", 0, 0, 1, 99, 99, 99, 99}, {"Di", 0, 0, 0, kMin, kMin, 0, kMax},
      {"Ed", 0, 0, 0, 0, 2, 0, 3},
  };
  CopyPicks picks({"SYSOP "}, true);
  std::vector<bool> copied;
  for (const BoardUser& user : users) copied.push_back(picks.Ranks(RecordOf(user)));
  EXPECT_EQ(copied, (std::vector<bool>{true, true, false, true, false, true, true}));
  auto names = [&picks](const RankedField& field) {
    std::vector<std::string> listed;
    for (const ListedUser& user : picks.ListOf(field).users)
      listed.push_back(user.name + "=" +
                       std::to_string(static_cast<int64_t>(user.value)));
    return listed;
  };
  EXPECT_EQ(names(kCallers), (std::vector<std::string>{"Bob=7", "Ann=5", "Cy=5"}));
  EXPECT_EQ(names(kPosters), (std::vector<std::string>{"Di=2147483647", "Cy=3", "Ed=3"}));
  EXPECT_EQ(names(kFilesUp), (std::vector<std::string>{"Bob=2", "Cy=2", "Ed=2"}));
  EXPECT_EQ(names(kFilesDown), (std::vector<std::string>{"Cy=2147483647", "Ann=1"}));
  EXPECT_EQ(picks.ListOf(kCallers).kind, ValueKind::kCount);
  EXPECT_STREQ(picks.ListOf(kCallers).title.c_str(), "TOP CALLERS");
  // Without the count kinds only the rule of who is copied holds.
  CopyPicks bytes_only({"sysop"}, false);
  EXPECT_FALSE(bytes_only.Ranks(RecordOf(users[2])));
  EXPECT_TRUE(bytes_only.Ranks(RecordOf(users[0])));
  EXPECT_TRUE(bytes_only.ListOf(kCallers).users.empty());
}

}  // namespace
}  // namespace tallix
