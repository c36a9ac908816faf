#include "driver/retry_decision.h"

#include <gtest/gtest.h>

namespace tallix {
namespace {

// Each row: what the attempt saw, then the verdict with and without
// --periods.  The last attempt keeps any reading it got, with either.
TEST(RetryDecisionTest, EveryCase) {
  const Verdict use = Verdict::kUseReading, own = Verdict::kOwnReading,
                over = Verdict::kStartOver, up = Verdict::kGiveUp,
                none = Verdict::kNoPeriods;
  const struct {
    bool copied, still, ran, done, bytes, version, last;
    bool totals_still;
    Verdict plain, periods;
  } kCases[] = {
      // No reading: start over, or give up at the bound.
      {false, false, false, false, false, false, false, false, over, over},
      {false, false, false, false, false, false, true, false, up, up},
      // After the copy pass.
      {true, true, false, false, false, false, false, false, use, use},
      {true, false, false, false, false, false, false, false, over, over},
      {true, false, false, false, false, false, true, false, own, own},
      {true, true, false, false, false, false, true, false, use, use},
      // The totals pass read the copy's bytes.
      {true, true, true, true, true, true, false, false, use, use},
      {true, true, true, true, true, false, false, false, use, use},
      {true, false, true, true, true, true, true, false, own, own},
      // It read other bytes of a file saved since: tomorrow's change, to
      // a plain run; the periods' figures are of another version.
      {true, true, true, true, false, false, false, false, use, over},
      {true, true, true, true, false, false, true, false, use, own},
      {true, false, true, true, false, false, true, false, own, own},
      // ... and nothing changed while it read (writers that lock what they
      // write wrote between the passes): the periods' figures are of one
      // later version, as good a reading as the copy's.
      {true, true, true, true, false, false, false, true, use, use},
      {true, true, true, true, false, false, true, true, use, use},
      {true, false, true, true, false, false, true, true, own, own},
      // Other bytes with the copy's stamp: the copy may be torn.
      {true, true, true, true, false, true, false, false, over, over},
      {true, true, true, true, false, true, true, false, own, own},
      {true, true, true, true, false, true, false, true, over, over},
      {true, true, true, true, false, true, true, true, own, own},
      // It could not read the file whole (a lock, a file cut or replaced).
      {true, true, true, false, false, false, false, false, use, over},
      {true, true, true, false, false, false, true, false, use, none},
      {true, false, true, false, false, false, true, false, own, none},
  };
  for (const auto& c : kCases) {
    for (bool periods : {false, true}) {
      AttemptSeen seen;
      seen.copied = c.copied;
      seen.copy_still = c.still;
      seen.totals_ran = c.ran;
      seen.totals_done = c.done;
      seen.same_bytes = c.bytes;
      seen.same_version = c.version;
      seen.last = c.last;
      seen.totals_still = c.totals_still;
      seen.periods = periods;
      SCOPED_TRACE(::testing::Message()
                   << c.copied << c.still << c.ran << c.done << c.bytes << c.version
                   << c.last << c.totals_still << " periods " << periods);
      EXPECT_EQ(Decide(seen), periods ? c.periods : c.plain);
    }
  }
}

}  // namespace
}  // namespace tallix
