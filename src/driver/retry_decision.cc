#include "driver/retry_decision.h"

namespace tallix {

Verdict Decide(const AttemptSeen& seen) {
  if (!seen.copied) return seen.last ? Verdict::kGiveUp : Verdict::kStartOver;
  if (!seen.copy_still && !seen.last) return Verdict::kStartOver;
  Verdict reading = seen.copy_still ? Verdict::kUseReading : Verdict::kOwnReading;
  if (!seen.totals_ran) return reading;
  if (!seen.totals_done || !seen.same_bytes) {
    // The totals pass did not read the copy's bytes.  The copy's reading
    // stands, with its own totals, unless the copy may hold two versions.
    if (seen.periods) {
      // The period figures are that pass's: of one later version when
      // nothing changed while it read, as when the board's writers lock
      // what they write; else of a changing file, or none.  Other bytes
      // under the copy's own stamp may be a torn copy, as for a plain run.
      if (seen.totals_done && seen.totals_still && !seen.same_version) return reading;
      if (!seen.last) return Verdict::kStartOver;
      return seen.totals_done ? Verdict::kOwnReading : Verdict::kNoPeriods;
    }
    if (seen.totals_done && seen.same_version)
      return seen.last ? Verdict::kOwnReading : Verdict::kStartOver;
  }
  return reading;
}

}  // namespace tallix
