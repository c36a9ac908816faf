// The decisions both host layers share, each on a table of what the host's
// calls give.
#include "platform/host_policy.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/names.h"
#include "testing/manual_interrupt.h"

namespace tallix {
namespace {

TEST(HostPolicyTest, TemporaryNamesAreDrawnUntilOneIsFree) {
  // The limit is tested from both sides: with 99 names taken the 100th try still succeeds, with
  // 100 taken the answer is kAccessDenied and no further name is tried.
  const struct {
    int taken;       // names taken before the one that is free
    DosError fails;  // the number a try ends with instead, after those (kOk: none)
    DosError number;
    int tries;
  } kCases[] = {
      {0, kOk, kOk, 1},
      {3, kOk, kOk, 4},
      {kTemporaryAttempts - 1, kOk, kOk, kTemporaryAttempts},
      {kTemporaryAttempts, kOk, kAccessDenied, kTemporaryAttempts},
      {2, kWriteShort, kWriteShort, 3},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.taken);
    // The draws count up from 1000, so the name of try i has to be TemporaryName(1000 + i), with
    // none skipped or repeated.
    uint64_t drawn = 1000;
    std::vector<std::string> tried;
    DosError number =
        MakeUnderTemporaryName([&] { return drawn++; },
                               [&](const std::string& name) -> DosError {
                                 tried.push_back(name);
                                 // The current name is already in `tried`, so taken = 3 refuses
                                 // three names and lets the fourth reach c.fails.
                                 if (static_cast<int>(tried.size()) <= c.taken)
                                   return kNameTaken;
                                 return c.fails;
                               });
    EXPECT_EQ(number, c.number);
    ASSERT_EQ(tried.size(), static_cast<size_t>(c.tries));
    for (int i = 0; i < c.tries; ++i) EXPECT_EQ(tried[i], TemporaryName(1000 + i));
  }
}

// No clock is handed in, so the time waited is the sum of the pauses asked for. With a bound of
// 250 ms the third try has waited 200, which is still short, so a third pause follows and the
// fourth try ends the wait at 300.
TEST(HostPolicyTest, TheLockIsWaitedForUpToItsBound) {
  const struct {
    bool wait;
    int bound_ms;
    int free_at;     // the try that gets the lock (0: never)
    DosError error;  // the first try fails with this number instead (kOk: none)
    bool interrupted;
    DosError number;
    int tries;
    int pauses;
  } kCases[] = {
      {false, 300, 1, kOk, false, kOk, 1, 0},
      {false, 300, 0, kOk, false, kLockViolation, 1, 0},
      {true, 300, 0, kOk, false, kLockViolation, 4, 3},  // 0, 100, 200 and 300 ms
      {true, 300, 3, kOk, false, kOk, 3, 2},
      {true, 250, 0, kOk, false, kLockViolation, 4, 3},
      {true, 0, 0, kOk, false, kLockViolation, 1, 0},
      {true, 60000, 0, kOk, true, kInterrupted, 1, 0},
      {true, 300, 0, kInvalidHandle, false, kInvalidHandle, 1, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.bound_ms) + (c.wait ? " waiting" : "") + ", free at " +
                 std::to_string(c.free_at));
    ManualInterrupt interrupt;
    // The flag is up before the wait starts, yet one try is still expected: an interruption is
    // looked at only after a try that found the lock held, and before any pause.
    interrupt.Set(c.interrupted);
    int tries = 0, pauses = 0;
    DosError number = WaitForLock(
        c.wait, c.bound_ms, interrupt,
        [&]() -> DosError {
          ++tries;
          if (c.error != kOk) return c.error;
          // Tries count from 1, so free_at = 0 never matches and the lock never comes.
          return tries == c.free_at ? kOk : kLockViolation;
        },
        [&](int milliseconds) {
          EXPECT_EQ(milliseconds, kLockPollMs);
          ++pauses;
        });
    EXPECT_EQ(number, c.number);
    EXPECT_EQ(tries, c.tries);
    EXPECT_EQ(pauses, c.pauses);
  }
}

// A run stopped while it waits (SIGSTOP) and continued later has had its
// bound by the clock: it looks once more and gives up, however few pauses
// it made.
TEST(HostPolicyTest, TheWaitEndsAtItsBoundByTheClock) {
  // By pauses alone, a bound of 60000 ms would take 600 of them; the jump of the clock has to end
  // the wait after three.
  ManualInterrupt interrupt;
  int64_t clock = 1000;
  int tries = 0, pauses = 0;
  DosError number = WaitForLock(
      true, 60000, interrupt,
      [&]() -> DosError {
        ++tries;
        return kLockViolation;
      },
      [&](int) {
        // The first two pauses leave the clock still, so the counted 100 and 200 ms prevail. After
        // the third the clock shows 3600000 ms against 300 counted, and the larger value is past
        // the bound.
        if (++pauses == 3) clock += 3600 * 1000;  // stopped for an hour in this pause
      },
      [&] { return clock; });
  EXPECT_EQ(number, kLockViolation);
  EXPECT_EQ(pauses, 3);
  EXPECT_EQ(tries, 4);
}

TEST(HostPolicyTest, LeftoversAreTemporaryNamesOfRegularFiles) {
  // Names that must stay are regular files too, so only their form can save them. The directory
  // ~0000017.TLX is left out, so it is asked about but kept.
  const std::set<std::string> kRegular = {"~TLX0001.TMP", "~tlx00ab.tmp", "~0000016.TLX",
                                          "~z9a0q1x.tlx", "USERS.DAT",    "~TLX0001.TMPX",
                                          "~TLX00G1.TMP", "~0000016.TMP"};
  const std::vector<std::string> kListing = {"~TLX0001.TMP", "~tlx00ab.tmp",
                                             "~0000016.TLX", "~z9a0q1x.tlx",
                                             "USERS.DAT",    "~TLX0001.TMPX",
                                             "~TLX00G1.TMP", "~0000016.TMP",
                                             "~0000017.TLX"};  // the last a directory
  // Both calls are recorded, since a sweep that asked about every entry could still remove the
  // right ones.
  std::vector<std::string> asked, removed;
  SweepLeftovers(
      [&](const std::function<void(std::string_view)>& each) {
        for (const std::string& name : kListing) each(name);
      },
      [&](const std::string& name) {
        asked.push_back(name);
        return kRegular.count(name) != 0;
      },
      [&](const std::string& name) { removed.push_back(name); });
  const std::vector<std::string> kTemporaries = {"~0000016.TLX", "~z9a0q1x.tlx",
                                                 "~0000017.TLX"};
  EXPECT_EQ(asked, kTemporaries);  // nothing else is looked at
  // The same names without the last, which has the right form but is no regular file.
  EXPECT_EQ(removed,
            std::vector<std::string>(kTemporaries.begin(), kTemporaries.end() - 1));
}

// Each step adds its letter to a trace, with d for the discard and F for the flush of the new
// entry. A failing flush must give "fcd": the permissions are skipped, the handle is still closed,
// and then the temporary goes.
TEST(HostPolicyTest, AReplacementIsCommittedInOrder) {
  const struct {
    char fails;  // the step that fails: f(lush), p(ermit), c(lose), r(ename); 0: none
    DosError number;
    const char* steps;
  } kCases[] = {
      {0, kOk, "fpcrF"},
      {'f', kWriteFault, "fcd"},
      {'p', kAccessDenied, "fpcd"},
      {'c', kGeneralFailure, "fpcd"},
      {'r', kWriteShort, "fpcrd"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.steps);
    std::string steps;
    auto step = [&](char name, DosError number) {
      // The name and number are captured by value because they are parameters of `step`, gone by
      // the time the commit runs; the trace and the row outlive it.
      return [&steps, &c, name, number]() -> DosError {
        // Added before the outcome is chosen, so a step that fails shows in the trace as well.
        steps += name;
        return c.fails == name ? number : kOk;
      };
    };
    CommitSteps commit;
    commit.flush = step('f', kWriteFault);
    commit.permit = step('p', kAccessDenied);
    commit.close = step('c', kGeneralFailure);
    commit.rename = step('r', kWriteShort);
    commit.discard = [&] { steps += 'd'; };
    commit.flush_entry = [&] { steps += 'F'; };
    EXPECT_EQ(CommitInOrder(commit), c.number);
    EXPECT_EQ(steps, c.steps);
  }
}

TEST(HostPolicyTest, PiecesAreJoinedUntilTheEnd) {
  const struct {
    std::vector<int> pieces;  // bytes each call moves; -1 again, -2 fails
    size_t size;
    DosError number;
    size_t done;
  } kCases[] = {
      {{10}, 10, kOk, 10},          {{3, 3, 4}, 10, kOk, 10},
      {{3, -1, 7}, 10, kOk, 10},    {{4, 0}, 10, kOk, 4},  // the end of the file
      {{4, -2}, 10, kReadFault, 4}, {{}, 0, kOk, 0},
  };
  for (const auto& c : kCases) {
    // `done` starts at 99 so that the row of size 0, which never calls the step, shows that
    // Transfer itself sets it to 0.
    size_t next = 0, done = 99;
    DosError number = Transfer(c.size, &done, [&](size_t at, size_t* moved) -> DosError {
      // No call may come once all bytes have moved; for size 0 any call at all would fail here.
      EXPECT_LT(at, c.size);
      // A list that runs out gives a piece of 0 bytes, which ends the transfer instead of looping
      // for ever.
      int piece = next < c.pieces.size() ? c.pieces[next++] : 0;
      // Takes up an entry but moves nothing, so in the row 3, -1, 7 the step is asked for byte 3
      // twice.
      if (piece == -1) return kMoveAgain;
      if (piece == -2) return kReadFault;
      *moved = static_cast<size_t>(piece);
      return kOk;
    });
    EXPECT_EQ(number, c.number) << c.size;
    EXPECT_EQ(done, c.done) << c.size;
  }
}

}  // namespace
}  // namespace tallix
